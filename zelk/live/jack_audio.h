// jack_audio.h -- the JACK client of `zelk live`: its input ports ("in" and "trigger", or "in1"
// ... "inN" and "trigger" for a box of N channels), and the client's thread, which the server
// runs once a cycle, as the host's audio thread.
//
// Each cycle of the client's thread copies what the ports received into the client's own block
// buffers and has the host's engine run one block (zelk::deliver_audio_block); the sources of
// in_source()/trigger_source() read those buffers during that block. Once the cycle is handed on,
// the same thread serves the main thread's turn while it sleeps, when the host lends it the turns
// (zelk::lend_main_turn). What the server tells the client from its other threads (shutdown,
// new sample rate or buffer size, connections, xruns) is kept in atomics for the main thread to
// pick up in its next tick: no callback ever calls into the host. Construction, connect() and
// the accessors: main thread.
#pragma once

#include "zelk/runtime/zelk.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace zelk::live {

class jack_audio {
public:
    // Port k < channels feeds channel k + 1 of the box; port `channels` is the trigger port.
    using port_index = int;
    static constexpr port_index in_port = 0;
    // The most channels a box has.
    static constexpr int max_channels = 8;

    // Opens the client on the running server (JACK_DEFAULT_SERVER, else the default one), with
    // one input port per channel (1 to max_channels) and the trigger port; it never starts a
    // server. Throws usage_error when there is none or the client cannot be made.
    explicit jack_audio(const std::string& client_name, int channels = 1);
    ~jack_audio(); // deactivates (no callback runs afterwards) and closes
    jack_audio(const jack_audio&) = delete;
    jack_audio& operator=(const jack_audio&) = delete;

    double sample_rate() const;
    int buffer_size() const;
    // The client's name as the server gave it ("zelk", or "zelk-01" when taken).
    std::string client_name() const;
    int channels() const { return shared_->port_count - 1; }
    port_index trigger_port() const { return shared_->port_count - 1; }
    // "in" or "in2", "trigger": the port's short name.
    std::string port_name(port_index index) const;

    // A source playing what port `index` received in the block being processed. With a
    // recording asked for, it also keeps the samples from stream frame `origin` on.
    zelk::signal_source port_source(port_index index);
    // Keeps up to `frames` samples of each port from stream frame `origin` on (--measure).
    // Before activate().
    void record(int64_t origin, int64_t frames);
    // The samples kept of port `index` (zeros where no block came).
    std::vector<double> recording(port_index index) const;

    // The process callback starts; the box's audio must be running.
    void activate();
    // The process callback stops; it has returned for good when this returns.
    void deactivate();
    // From the next block on the box gets none: deactivating disconnects the ports, and the
    // silence of the blocks before the callback stops must not reach it.
    void stop_delivering() { shared_->delivering.store(false, std::memory_order_release); }
    // Connects port `index` to the source port `source`. Throws usage_error naming the port.
    void connect(port_index index, const std::string& source);
    bool port_connected(port_index index) const;
    // The ports port `index` is connected to ("tone:out"), none after the server went away.
    std::vector<std::string> connections(port_index index) const;

    // Events since the last call of each.
    bool take_format_change();     // the sample rate or the buffer size changed
    bool take_connection_change(); // a port of ours was connected or disconnected
    // The server shut the client down; why, in the server's words.
    std::optional<std::string> server_gone() const;

    int64_t xruns() const { return shared_->xruns.load(std::memory_order_relaxed); }
    // Blocks the box did not run: audio restarting, or a block longer than the buffers.
    int64_t dropped_blocks() const { return shared_->dropped.load(std::memory_order_relaxed); }
    int64_t blocks() const { return shared_->blocks.load(std::memory_order_relaxed); }

    // Callback state, shared by the server's threads and the main thread.
    struct shared_state {
        static constexpr int max_frames = 16384; // JACK's buffers are a power of two up to 8192
        static constexpr int max_ports = max_channels + 1;
        int port_count = 2;              // fixed at construction
        jack_client_t* client = nullptr; // fixed at construction
        jack_port_t* ports[max_ports] = {};
        // Audio thread: what each port received in the current block.
        std::vector<double> block[max_ports];
        // Audio thread: writes; the main thread reads after deactivation: the --measure recording.
        std::vector<double> kept[max_ports];
        int64_t kept_origin = 0;

        std::atomic<int64_t> xruns{0};
        std::atomic<int64_t> dropped{0};
        std::atomic<int64_t> blocks{0};
        std::atomic<bool> delivering{true};
        std::atomic<bool> format_changed{false};
        std::atomic<bool> connections_changed{false};
        std::atomic<bool> gone{false};
        char gone_reason[256] = {}; // written before `gone` is released
    };

private:
    jack_client_t* client_ = nullptr;
    bool active_ = false;
    std::unique_ptr<shared_state> shared_;
};

} // namespace zelk::live
