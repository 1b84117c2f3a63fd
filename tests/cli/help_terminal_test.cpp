// zelk's help written to a terminal narrower than the widest help.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zelk::cli {
namespace {

// A status of -1 means that no exit code was obtained: the fork failed, or the process did not
// exit normally.
struct terminal_run {
    int status = -1;
    std::string screen; // what zelk wrote, line ends as "\n"
};

// Runs zelk with `args` on a new pseudo-terminal of `columns` columns, COLUMNS unset.
terminal_run run_on_terminal(const std::vector<std::string>& args, unsigned short columns) {
    winsize size{};
    size.ws_row = 50;
    size.ws_col = columns;
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        ::unsetenv("COLUMNS");
        // The pointers lead into ZELK_BINARY and `args`, which outlive the call to execv; the list
        // must end with a null pointer.
        std::vector<char*> argv{const_cast<char*>(ZELK_BINARY)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(ZELK_BINARY, argv.data());
        ::_exit(127);
    }
    terminal_run run;
    if (pid < 0) return run;
    char buffer[4096];
    for (;;) {
        // The output is read to its end before waitpid, as a child blocked on a full terminal
        // buffer would never exit.
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            run.screen.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            continue;
        } else {
            break; // EIO: zelk has closed the terminal's last descriptor
        }
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The terminal sends each line end as "\r\n"; a "\r" left in would count towards the width.
    std::string lines;
    for (char c : run.screen)
        if (c != '\r') lines += c;
    run.screen = lines;
    return run;
}

TEST(HelpOnATerminal, FitsItsWidth) {
    for (const char* command : {"render", "inspect", "bench", "live", "help"}) {
        const terminal_run run = run_on_terminal({command, "--help"}, 80);
        ASSERT_EQ(run.status, 0) << run.screen;
        ASSERT_NE(run.screen.find("usage: zelk "), std::string::npos) << run.screen;
        std::istringstream lines(run.screen);
        size_t widest = 0;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 80u) << command << ": " << line;
            widest = std::max(widest, line.size());
        }
        // The lower bound catches help wrapped far too early, which the limit of 80 alone would
        // let pass.
        EXPECT_GT(widest, 70u) << command << ": the help fills the terminal";
    }
}

} // namespace
} // namespace zelk::cli
