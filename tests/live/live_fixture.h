// live_fixture.h -- the real parts `zelk live` meets, each private to one test: a JACK server
// with a name of its own, a tone played into it by a client of the test, an X display, and
// zelk itself running in the background. Everything is started and stopped by its pid.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace zelk::live::testing {

// jackd -n NAME -d dummy -r 48000 -p 64 (with a client timeout of 5 s). The constructor returns once a client can
// connect (started() says whether it did; when it did not, it has printed each attempt's server log).
//
// NAME is one of a few fixed names, held by a lock file for as long as the server runs: JACK's
// registry of servers has eight slots per user, and a server that dies without cleaning up keeps
// its slot until a server of the same name starts again. Names of their own would leak a slot
// per killed test; a fixed name taken again reclaims it.
class jack_server {
public:
    jack_server();
    ~jack_server(); // stop()
    jack_server(const jack_server&) = delete;
    jack_server& operator=(const jack_server&) = delete;

    bool started() const { return started_; }
    const std::string& name() const { return name_; }
    // For zelk's environment.
    std::string environment() const { return "JACK_DEFAULT_SERVER=" + name_; }
    // SIGTERM (SIGKILL if it lingers), then its leftovers in /dev/shm are removed and the name
    // is free for the next test.
    void stop();

private:
    // Starts jackd under name_ and waits for it to take clients; false (with its log in `log`)
    // when it exits first or does not answer in time.
    bool start(std::string& log);

    std::string name_;
    int pid_ = -1;
    int name_lock_ = -1; // the lock file's descriptor while this server holds name_
    bool started_ = false;
};

// A client of the test process with one output port playing
//   offset + amplitude * (sine or square of `frequency` Hz).
class tone_source {
public:
    enum class shape { sine, square };
    tone_source(const jack_server& server, shape form, double frequency, double amplitude, double offset = 0);
    ~tone_source();
    tone_source(const tone_source&) = delete;
    tone_source& operator=(const tone_source&) = delete;

    bool running() const { return client_ != nullptr; }
    // "tone-1:out"
    std::string port() const;
    // Asks the server for another block size, as a user's audio settings would; true when it took it.
    bool set_buffer_size(int frames);
    // Waits up to `seconds` for a client to connect to the port; true when one did.
    bool wait_for_connection(double seconds) const;

    struct state {
        jack_port_t* port = nullptr;
        bool square = false;
        double frequency = 0, amplitude = 0, offset = 0, rate = 48000;
        int64_t frame = 0; // Audio thread.
    };

private:
    jack_client_t* client_ = nullptr;
    state state_;
};

// Xvfb on a display number nobody uses.
class virtual_display {
public:
    virtual_display();
    ~virtual_display();
    virtual_display(const virtual_display&) = delete;
    virtual_display& operator=(const virtual_display&) = delete;
    bool started() const { return started_; }
    std::string environment() const { return "DISPLAY=:" + std::to_string(number_); }
    // Ends the server (SIGTERM, SIGKILL if it lingers), as a session that ends takes it away.
    void stop();

private:
    int number_ = -1;
    int pid_ = -1;
    bool started_ = false;
};

// A program run in the background with its output kept in files, in folder `cwd`.
class background_run {
public:
    background_run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::string& cwd);
    ~background_run(); // kills and reaps it if it still runs
    background_run(const background_run&) = delete;
    background_run& operator=(const background_run&) = delete;

    // The exit status; -1 when it did not exit normally or not within `seconds` (then it is killed).
    int wait(double seconds);
    bool running();
    void signal(int number);
    int pid() const { return pid_; }
    std::string out() const;
    std::string err() const;

private:
    int pid_ = -1;
    int status_ = -1;
    std::string out_path_, err_path_;
};

// What a command printed on standard output (for xdotool); "" when it failed.
std::string command_output(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

} // namespace zelk::live::testing
