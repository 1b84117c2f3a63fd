// The stop that does not wait for a main thread which never looks: run in a child process,
// since it ends the process it runs in.
#include "temp_folder.h"
#include "zelk/cli/run/interrupt_watch.h"
#include "zelk/cli/run/staged_output.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zelk::cli {
namespace {

using testing::temp_folder;

// Forks; the child stages outputs, takes signals and then never looks at them again. Returns
// the child's exit status, or -1 when it did not exit by itself within ten seconds.
// `before` runs in the child before the watch begins (to ignore a signal, say); `ending` are
// the watch's ending signals, and `signals` are raised one after the other.
int stopped_child(const temp_folder& folder, std::initializer_list<int> signals, bool commit_first,
                  void (*before)() = nullptr, std::initializer_list<int> ending = {}) {
    pid_t child = ::fork();
    if (child == 0) {
        // As a process starts from a terminal, whatever the test runner's own set-up.
        for (int number : interrupt_watch::stopping_signals()) ::signal(number, SIG_DFL);
        if (before != nullptr) before();
        {
            staged_file picture(folder / "out.png");
            staged_frames frames(folder / "frames");
            interrupt_watch watch(nullptr, ending);
            if (commit_first) {
                std::vector<staged_output*> outputs{&picture, &frames};
                commit_together(outputs);
                mark_outputs_final();
            }
            for (int signal : signals) ::raise(signal);
            // Long past the watchdog's grace: no stop came, only (100) the ask for an end, or
            // (101) nothing at all; the files are still there.
            std::this_thread::sleep_for(std::chrono::milliseconds(interrupt_watch::grace_ms * 4));
            if (watch.pending() == 0) ::_exit(watch.ending() ? 100 : 101);
            // An object that never returns; a finished render gets on with its report.
            std::this_thread::sleep_for(std::chrono::milliseconds(commit_first ? 300 : 10000));
        }
        ::_exit(0);
    }
    for (int waited_ms = 0; waited_ms < 10000; waited_ms += 10) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

TEST(InterruptWatch, EndsTheProcessAndRemovesTheStagedFilesWhenTheMainThreadNeverLooks) {
    // Every signal whose default action ends the process, but for the faults a program raises on itself.
    const std::vector<int> signals = interrupt_watch::stopping_signals();
    for (int wanted : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                       SIGXCPU, SIGXFSZ, SIGRTMIN, SIGRTMAX})
        EXPECT_NE(std::find(signals.begin(), signals.end(), wanted), signals.end()) << strsignal(wanted);
    for (int signal : signals) {
        temp_folder folder;
        EXPECT_EQ(stopped_child(folder, {signal}, false), 128 + signal) << strsignal(signal);
        EXPECT_TRUE(folder.entries().empty()) << strsignal(signal);
    }
}

// nohup's SIGHUP stays ignored (a closed terminal does not end the run); SIGINT, which a shell
// ignores in a script's background jobs by itself, is taken all the same.
TEST(InterruptWatch, LeavesASignalIgnoredByChoiceIgnored) {
    temp_folder folder;
    EXPECT_EQ(stopped_child(folder, {SIGHUP}, false, [] { ::signal(SIGHUP, SIG_IGN); }), 101);
    EXPECT_FALSE(folder.entries().empty());
    temp_folder other;
    EXPECT_EQ(stopped_child(other, {SIGINT}, false, [] { ::signal(SIGINT, SIG_IGN); }), 128 + SIGINT);
    EXPECT_TRUE(other.entries().empty());
}

// Live's SIGINT ends the run as its --duration would; a second one stops a run that does not.
TEST(InterruptWatch, AnEndingSignalAsksForTheEndAndASecondOneStops) {
    temp_folder folder;
    EXPECT_EQ(stopped_child(folder, {SIGINT}, false, nullptr, {SIGINT, SIGTERM}), 100);
    temp_folder other;
    EXPECT_EQ(stopped_child(other, {SIGINT, SIGTERM}, false, nullptr, {SIGINT, SIGTERM}), 128 + SIGTERM);
    EXPECT_TRUE(other.entries().empty());
}

TEST(InterruptWatch, LetsARenderWhoseOutputsAreInPlaceFinish) {
    temp_folder folder;
    EXPECT_EQ(stopped_child(folder, {SIGTERM}, true), 0);
    auto names = folder.entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frames", "out.png"}));
}

} // namespace
} // namespace zelk::cli
