// The stop that does not wait for a main thread which never looks: run in a child process,
// since it ends the process it runs in.
#include "temp_folder.h"
#include "zelk/cli/interrupt_watch.h"
#include "zelk/cli/staged_output.h"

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

// Forks; the child stages outputs, takes a signal and then never looks at it again. Returns
// the child's exit status, or -1 when it did not exit by itself within ten seconds.
int stopped_child(const temp_folder& folder, int signal, bool commit_first) {
    pid_t child = ::fork();
    if (child == 0) {
        {
            staged_file picture(folder / "out.png");
            staged_frames frames(folder / "frames");
            interrupt_watch watch;
            if (commit_first) {
                std::vector<staged_output*> outputs{&picture, &frames};
                commit_together(outputs);
                mark_outputs_final();
            }
            ::raise(signal);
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
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        temp_folder folder;
        EXPECT_EQ(stopped_child(folder, signal, false), 128 + signal) << strsignal(signal);
        EXPECT_TRUE(folder.entries().empty()) << strsignal(signal);
    }
}

TEST(InterruptWatch, LetsARenderWhoseOutputsAreInPlaceFinish) {
    temp_folder folder;
    EXPECT_EQ(stopped_child(folder, SIGTERM, true), 0);
    auto names = folder.entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frames", "out.png"}));
}

} // namespace
} // namespace zelk::cli
