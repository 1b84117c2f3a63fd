/*
 * Starts and ends the real processes and JACK clients that the live tests need: a jackd with a
 * dummy driver, a tone generator, an Xvfb display and the program under test. Children are started
 * through spawn() and collected through reap(), and an owner's pid goes to -1 once its child is
 * gone, so that no later call signals or waits for it. Servers share a few fixed names among all
 * test processes; a file lock decides who has a name, and it is held from before the server starts
 * until its remains are removed. Captured output goes through scratch files that their users
 * delete.
 */
#include "tests/live/live_fixture.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <jack/jack.h>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zelk::live::testing {
namespace {

using namespace std::chrono_literals;

std::atomic<int> instances{0};

// The pid keeps names of concurrent processes apart and the counter those within one process: the
// first two calls in process 4711 with "tone" give tone-4711-1 and tone-4711-2.
std::string unique_name(const char* prefix) {
    return std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++instances);
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // Only the build's own plug-in, only the display and server the test gives, and the
        // renderer and rasteriser settings of the test, not of the shell that runs it.
        if (std::strncmp(*e, "ZELK_PATH=", 10) == 0 || std::strncmp(*e, "DISPLAY=", 8) == 0 ||
            std::strncmp(*e, "WAYLAND_DISPLAY=", 16) == 0 || std::strncmp(*e, "JACK_DEFAULT_SERVER=", 20) == 0 ||
            std::strncmp(*e, "GSK_RENDERER=", 13) == 0 || std::strncmp(*e, "LP_NUM_THREADS=", 15) == 0)
            continue;
        env.emplace_back(*e);
    }
    // The extra entries are only appended, which is why the inherited ones of the same names had
    // to go first: the child would otherwise see two values for one variable.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Returns the child's pid, or -1 when it could not be started. The caller must reap the pid.
int spawn(const std::vector<std::string>& argv_text, const std::vector<std::string>& environment,
          const std::string& out, const std::string& err, const std::string& cwd = "") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so out and err are opened relative to the
    // caller's folder, before the child changes to cwd.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // posix_spawn takes arrays of non-const char pointers ended by a null. They point into these
    // local copies, which therefore must not change or go away before the call.
    std::vector<std::string> args = argv_text;
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment_with(environment);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // Every signal at its default action, as from a terminal, whatever the runner ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // An ignored signal stays ignored across exec, and so does the signal mask. Without this
    // reset, a runner that ignores SIGINT would start children that ignore it too.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to `seconds` for the child; -2 while it still runs then.
int reap(int pid, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        int done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) return -2;
        std::this_thread::sleep_for(10ms);
    }
}

void stop_child(int pid) {
    ::kill(pid, SIGTERM);
    // SIGTERM leaves the child five seconds to clean up after itself; only one still running then
    // is killed. The second reap collects it, so that no zombie stays behind.
    if (reap(pid, 5) == -2) {
        ::kill(pid, SIGKILL);
        reap(pid, 5);
    }
}

// Gives an empty string for a file that cannot be opened. Null bytes are kept, which the reading
// of /proc command lines relies on.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string scratch_path(const std::string& name) { return (std::filesystem::temp_directory_path() / name).string(); }

// Swallows the JACK library's messages, which would otherwise be printed at each probe of a server
// that is not up yet.
void quiet(const char*) {}

// JACK calls this on its own thread for every period. The frame counter runs on between calls, so
// the wave has no jump at period borders. At 10 Hz and 48000 frames a second a cycle takes 4800
// frames: a square is high for frames 0 to 2399 and low from 2400, where cycle reaches 0.5.
int play(jack_nframes_t frames, void* arg) {
    auto* s = static_cast<tone_source::state*>(arg);
    auto* out = static_cast<float*>(jack_port_get_buffer(s->port, frames));
    for (jack_nframes_t i = 0; i < frames; ++i, ++s->frame) {
        double cycle = std::fmod(static_cast<double>(s->frame) * s->frequency / s->rate, 1.0);
        double wave = s->square ? (cycle < 0.5 ? 1.0 : -1.0) : std::sin(2 * M_PI * cycle);
        out[i] = static_cast<float>(s->offset + s->amplitude * wave);
    }
    return 0;
}

jack_client_t* open_client(const std::string& client, const std::string& server) {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    // JackNoStartServer makes this return null when the server is not running, instead of starting
    // one. JackServerName is what makes the library read the extra server argument.
    return jack_client_open(client.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                            server.c_str());
}

// How many fixed server names the tests take in turn: one per test running at once (tests of
// one run go one at a time, but several checkouts may run theirs together), well short of the
// registry's eight slots.
constexpr int server_names = 4;

// Holds `name` for this process: the descriptor of its locked file, or -1 when another process
// holds it. The lock goes with the process, however it ends.
int lock_name(const std::string& name) {
    // O_CLOEXEC keeps the descriptor out of spawned children; a jackd that inherited it would go
    // on holding the lock after the test had ended.
    int fd = ::open(scratch_path(name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // LOCK_NB fails at once instead of waiting, so the caller can try the next name. Each open
    // file has its own lock, so a second jack_server in this process is refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a jackd runs under `name` although no test holds it: a server outlives a test process
// that was killed. A probe would connect to that one, and a new server of the name cannot start.
bool stray_server_runs(const std::string& name) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        std::string args = read_file(entry.path().string() + "/cmdline");
        std::vector<std::string> argv;
        // The arguments in cmdline are each ended by a null byte: "jackd\0-n\0zelk-live-test-0\0"
        // splits into three. Entries of /proc that are not processes have no such file, give an
        // empty list and are skipped.
        for (size_t at = 0; at < args.size();) {
            size_t end = args.find('\0', at);
            if (end == std::string::npos) end = args.size();
            argv.push_back(args.substr(at, end - at));
            at = end + 1;
        }
        if (argv.empty() || std::filesystem::path(argv[0]).filename() != "jackd") continue;
        for (size_t k = 1; k + 1 < argv.size(); ++k)
            if (argv[k] == "-n" && argv[k + 1] == name) return true;
    }
    return false;
}

// A server that did not get to clean up leaves its semaphores and segments under its name.
void remove_leftovers(const std::string& name) {
    std::error_code ignored;
    if (!std::filesystem::exists("/dev/shm", ignored)) return;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
        std::string file = entry.path().filename().string();
        // The underscores on both sides make the match exact: a search for zelk-live-test-1 leaves
        // files of a zelk-live-test-10 alone. No server of this name may be running, as its
        // segments would be removed under it.
        if (file.find("_" + name + "_") != std::string::npos) std::filesystem::remove(entry.path(), ignored);
    }
}

} // namespace

jack_server::jack_server() {
    std::string attempts;
    int failed_starts = 0;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    // Names in use do not count as failures and are retried until the minute is up. Starts that
    // fail end the search sooner, after eight of them, which is two rounds when all four names are
    // free. Both limits are checked between rounds only, so a round under way is completed.
    while (!started_ && failed_starts < 2 * server_names && std::chrono::steady_clock::now() < deadline) {
        for (int k = 0; k < server_names && !started_; ++k) {
            std::string name = "zelk-live-test-" + std::to_string(k);
            int lock = lock_name(name);
            if (lock < 0) continue; // another test's server
            if (stray_server_runs(name)) {
                std::string note = name + ": a jackd of this name runs, started by a test that is gone\n";
                // The same stray turns up again in every round, 200 ms apart, so it is noted only
                // once.
                if (attempts.find(note) == std::string::npos) attempts += note;
                ::close(lock);
                continue;
            }
            name_ = name;
            name_lock_ = lock;
            // Done under the lock and after the search for strays, when nothing can be using the
            // files; what a killed server left could hinder the new one.
            remove_leftovers(name_);
            std::string log;
            if (start(log)) {
                started_ = true;
            } else {
                attempts += "jackd -n " + name_ + " did not start; its log:\n" + log + "\n";
                ++failed_starts;
                // Ends a jackd that runs but never answered, and gives the lock back before the
                // next name is tried.
                stop();
            }
        }
        if (!started_) std::this_thread::sleep_for(200ms); // every name is in use: wait for one
    }
    if (!started_) {
        name_.clear();
        std::fprintf(stderr, "no JACK server for the test:\n%s", attempts.c_str());
    }
}

bool jack_server::start(std::string& log) {
    std::string log_path = scratch_path(name_ + ".log");
    // A client timeout of seconds: on a loaded machine a client's opening handshake is slow.
    pid_ =
        spawn({"jackd", "-n", name_, "-t", "5000", "-d", "dummy", "-r", "48000", "-p", "64"}, {}, log_path, log_path);
    bool up = false;
    if (pid_ > 0) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (reap(pid_, 0) != -2) {
                pid_ = -1; // exited, and reaped: its pid is no longer ours to signal
                break;
            }
            // Being able to open a client is the proof that the server is ready; a live process
            // alone may still be setting up.
            if (jack_client_t* probe = open_client("probe", name_)) {
                jack_client_close(probe);
                up = true;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    // The log must be read before its file is removed. If the wait ran out, pid_ still names the
    // running child, and the caller's stop() ends it.
    if (!up) log = read_file(log_path);
    std::filesystem::remove(log_path);
    return up;
}

jack_server::~jack_server() { stop(); }

// The order matters: the server ends first, then its files go, and only then is the name released.
// Otherwise the next holder's new files could be the ones removed. A second call does nothing, so
// the destructor may follow an explicit stop.
void jack_server::stop() {
    if (pid_ > 0) stop_child(pid_);
    pid_ = -1;
    if (name_lock_ < 0) return;
    remove_leftovers(name_);
    ::close(name_lock_); // lets the next test have the name
    name_lock_ = -1;
}

// A failure at any step leaves client_ null, which the other methods check before they touch JACK.
tone_source::tone_source(const jack_server& server, shape form, double frequency, double amplitude, double offset) {
    client_ = open_client(unique_name("tone"), server.name());
    if (client_ == nullptr) return;
    state_.square = form == shape::square;
    state_.frequency = frequency;
    state_.amplitude = amplitude;
    state_.offset = offset;
    state_.rate = jack_get_sample_rate(client_);
    state_.port = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // The state is filled in before activation, because the callback may run as soon as the client
    // is active. JACK keeps the address of state_, so this object must not move while the client
    // is open.
    jack_set_process_callback(client_, play, &state_);
    if (state_.port == nullptr || jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

tone_source::~tone_source() {
    if (client_ != nullptr) jack_client_close(client_);
}

bool tone_source::set_buffer_size(int frames) {
    // The buffer size belongs to the server, so this changes it for every client connected there.
    return client_ != nullptr && jack_set_buffer_size(client_, static_cast<jack_nframes_t>(frames)) == 0;
}

bool tone_source::wait_for_connection(double seconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (client_ != nullptr && jack_port_connected(state_.port) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return client_ != nullptr;
}

std::string tone_source::port() const { return client_ ? jack_port_name(state_.port) : ""; }

virtual_display::virtual_display() {
    // Display numbers from the pid on, skipping those whose lock file says they are taken.
    for (int attempt = 0; attempt < 50 && !started_; ++attempt) {
        // Numbers stay within 100 to 899, and neighbouring pids start seven apart. Pid 1234 gives
        // 8638 % 800 = 638, so it tries display 738 first, then 739.
        int number = 100 + static_cast<int>((::getpid() * 7 + attempt) % 800);
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
        std::string log = scratch_path("xvfb-" + std::to_string(number) + ".log");
        int pid = spawn({"Xvfb", ":" + std::to_string(number), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
                        log, log);
        // Xvfb itself could not be started, which another display number would not change.
        if (pid <= 0) return;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline && reap(pid, 0) == -2) {
            // The socket appears once the server listens. Should Xvfb exit first, for instance
            // because another process took the number, the loop condition ends the wait and the
            // next number is tried.
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
                number_ = number;
                pid_ = pid;
                started_ = true;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        // A child already reaped by the loop gives -1 here rather than -2, so its old pid is not
        // signalled.
        if (!started_ && reap(pid, 0) == -2) stop_child(pid);
        std::filesystem::remove(log);
    }
}

virtual_display::~virtual_display() { stop(); }

void virtual_display::stop() {
    if (pid_ > 0) stop_child(pid_);
    pid_ = -1;
}

background_run::background_run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                               const std::string& cwd)
    : out_path_(scratch_path(unique_name("zelk-live-out"))), err_path_(scratch_path(unique_name("zelk-live-err"))) {
    pid_ = spawn(argv, environment, out_path_, err_path_, cwd);
}

background_run::~background_run() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // The child is collected before its output files are removed below.
        reap(pid_, 5);
    }
    std::filesystem::remove(out_path_);
    std::filesystem::remove(err_path_);
}

// Returns the exit status, or -1 for a child that a signal ended or that had to be killed when the
// time was up. Later calls return the same stored status.
int background_run::wait(double seconds) {
    if (pid_ <= 0) return status_;
    status_ = reap(pid_, seconds);
    if (status_ == -2) {
        ::kill(pid_, SIGKILL);
        reap(pid_, 5);
        status_ = -1;
    }
    pid_ = -1;
    return status_;
}

bool background_run::running() {
    if (pid_ <= 0) return false;
    int status = reap(pid_, 0);
    if (status == -2) return true;
    // The poll has reaped the child, and its status can be had only once, so it is kept for a
    // later wait().
    status_ = status;
    pid_ = -1;
    return false;
}

void background_run::signal(int number) {
    // After the child is reaped the system may give its pid to another process, hence the check.
    if (pid_ > 0) ::kill(pid_, number);
}

// Read afresh at each call, so it also shows what a child that is still running has written so
// far.
std::string background_run::out() const { return read_file(out_path_); }
std::string background_run::err() const { return read_file(err_path_); }

std::string command_output(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    std::string out = scratch_path(unique_name("command-out"));
    int pid = spawn(argv, environment, out, "/dev/null");
    std::string text;
    // Output counts only from a command that exits with 0 within ten seconds; otherwise the result
    // is empty, just as for a command that prints nothing.
    if (pid > 0 && reap(pid, 10) == 0) text = read_file(out);
    std::filesystem::remove(out);
    return text;
}

} // namespace zelk::live::testing
