/*
 * Runs a JACK client whose input ports feed the host with audio blocks. On the client's thread
 * cycle_thread waits for a cycle, process copies the ports into shared_state and delivers the
 * block, and the functions made by port_source hand those samples on, keeping a copy if record
 * asked for one. JACK's notifications set atomic flags and counters in the same shared_state,
 * which the take_ methods and server_gone read. The constructor opens the client, registers ports
 * and callbacks, and leaves activate to start the cycles.
 */
#include "zelk/live/jack_audio.h"

#include "zelk/cli/text/near_miss.h"
#include "zelk/cli/text/usage_error.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <jack/jack.h>
#include <thread>

namespace zelk::live {
namespace {

using shared_state = jack_audio::shared_state;
using zelk::cli::usage_error;

// The names of a list libjack made, which it then frees.
std::vector<std::string> names_of(const char** names) {
    std::vector<std::string> found;
    for (size_t i = 0; names != nullptr && names[i] != nullptr; ++i) found.emplace_back(names[i]);
    if (names != nullptr) jack_free(names);
    return found;
}

// libjack reports through these on standard error; zelk says what went wrong itself.
void quiet(const char*) {}

// Audio thread: no locks, no allocation, nothing that waits.
int process(jack_nframes_t frames, void* arg) {
    auto* s = static_cast<shared_state*>(arg);
    if (!s->delivering.load(std::memory_order_acquire)) return 0;
    s->blocks.fetch_add(1, std::memory_order_relaxed);
    // block was sized to max_frames in the constructor, so a larger cycle has to be turned away
    // before the copy; it counts both as a block and as dropped.
    if (frames > static_cast<jack_nframes_t>(shared_state::max_frames)) {
        s->dropped.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    for (int p = 0; p < s->port_count; ++p) {
        // A port's buffer is valid for the current cycle alone, so it is fetched anew here and
        // copied, widening float to double.
        const auto* in = static_cast<const float*>(jack_port_get_buffer(s->ports[p], frames));
        std::copy(in, in + frames, s->block[p].begin());
    }
    if (!zelk::deliver_audio_block(static_cast<int>(frames))) s->dropped.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// The client's thread: each cycle's block, the cycle handed on to the clients after this one,
// then, the block's audio gone on, the main thread's turn while it sleeps (zelk::lend_main_turn):
// the block's samples reach the box's drain without a wake-up of the main thread per block. JACK
// stops the thread when the client is deactivated (a lent turn holds off cancelling until the
// role is back with the main thread).
void* cycle_thread(void* arg) {
    auto* s = static_cast<shared_state*>(arg);
    for (;;) {
        const jack_nframes_t frames = jack_cycle_wait(s->client);
        const int status = process(frames, s);
        // The clients after this one wait for this signal, so the turn lent to the main thread
        // comes after it and does not delay them within the cycle.
        jack_cycle_signal(s->client, status);
        if (s->delivering.load(std::memory_order_acquire)) zelk::lend_main_turn();
    }
    return nullptr;
}

int on_xrun(void* arg) {
    static_cast<shared_state*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Serves both the buffer size and the sample rate callback; the flag says that something changed,
// and the reader asks JACK for the current values.
int on_format(jack_nframes_t, void* arg) {
    static_cast<shared_state*>(arg)->format_changed.store(true, std::memory_order_release);
    return 0;
}

void on_connect(jack_port_id_t, jack_port_id_t, int, void* arg) {
    static_cast<shared_state*>(arg)->connections_changed.store(true, std::memory_order_release);
}

void on_shutdown(jack_status_t, const char* reason, void* arg) {
    auto* s = static_cast<shared_state*>(arg);
    // The text is written before the release store of gone, so a thread that sees gone set through
    // server_gone also sees the whole reason. The copy stops short of the last byte, which must
    // already be zero to end a long text.
    std::strncpy(s->gone_reason, reason != nullptr ? reason : "", sizeof s->gone_reason - 1);
    s->gone.store(true, std::memory_order_release);
}

} // namespace

// One port is added for the trigger: a request for 2 channels gives 3 ports, and a request for 0
// is raised to 1 and gives 2.
jack_audio::jack_audio(const std::string& client_name, int channels) : shared_(std::make_unique<shared_state>()) {
    shared_->port_count = std::clamp(channels, 1, max_channels) + 1;
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    // A server busy with other clients can fail a handshake; a second or third try gets through.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        client_ = jack_client_open(client_name.c_str(), JackNoStartServer, &status);
        // Goes round again just for a communication error with a server that is there. Success, a
        // missing server or another refusal ends the loop, so the waits add up to half a second at
        // the most.
        if (client_ != nullptr || !(status & JackServerError) || (status & JackServerFailed)) break;
    }
    if (client_ == nullptr) {
        if (status & JackServerFailed) throw usage_error("no JACK server running; start one, or use --no-server");
        if (status & JackServerError) {
            throw usage_error("the JACK server did not take the client '" + client_name + "' (a communication error)");
        }
        throw usage_error("cannot open the JACK client '" + client_name + "' (JACK status 0x" + [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(status));
            return std::string(hex);
        }() + ")");
    }
    shared_state& s = *shared_;
    for (int p = 0; p < s.port_count; ++p) {
        // Allocated here so that process can copy into it on the audio thread without allocating.
        s.block[p].assign(shared_state::max_frames, 0.0);
        const std::string name = port_name(p);
        s.ports[p] = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (s.ports[p] == nullptr) {
            // The destructor does not run for a constructor that throws, so the client is closed
            // by hand; that also removes the ports registered so far.
            jack_client_close(client_);
            throw usage_error("cannot register the JACK port '" + name + "'");
        }
    }
    // cycle_thread reads the client from the shared state, so it has to be in place before
    // activate starts the thread.
    s.client = client_;
    jack_set_process_thread(client_, cycle_thread, &s);
    jack_set_xrun_callback(client_, on_xrun, &s);
    jack_set_buffer_size_callback(client_, on_format, &s);
    jack_set_sample_rate_callback(client_, on_format, &s);
    jack_set_port_connect_callback(client_, on_connect, &s);
    jack_on_info_shutdown(client_, on_shutdown, &s);
    // Registering the callbacks reports the current format once; that is no change.
    s.format_changed.store(false, std::memory_order_relaxed);
}

// Deactivating first stops the cycles while shared_ still exists, since the thread and the
// callbacks hold a bare pointer to it.
jack_audio::~jack_audio() {
    // After a shutdown the server is gone: only closing is left to do.
    deactivate();
    jack_client_close(client_);
}

double jack_audio::sample_rate() const { return static_cast<double>(jack_get_sample_rate(client_)); }

int jack_audio::buffer_size() const { return static_cast<int>(jack_get_buffer_size(client_)); }

std::string jack_audio::client_name() const { return jack_get_client_name(client_); }

std::string jack_audio::port_name(port_index index) const {
    if (index == trigger_port()) return "trigger";
    return channels() == 1 ? std::string("in") : "in" + std::to_string(index + 1);
}

// The returned function holds a bare pointer to the shared state, so it must not be called after
// this jack_audio is gone. It reads the block process copied last, so frames may not exceed
// max_frames.
zelk::signal_source jack_audio::port_source(port_index index) {
    shared_state* s = shared_.get();
    return [s, index](double* out, int frames, int64_t first_frame) {
        const double* in = s->block[index].data();
        std::copy(in, in + frames, out);
        std::vector<double>& kept = s->kept[index];
        int64_t at = first_frame - s->kept_origin;
        if (at < 0 || kept.empty()) return;
        // Keeps what still fits. With origin 1000, 500 frames kept and a block of 256 from frame
        // 1400, at is 400 and room is 100, so 100 samples are stored. A block that begins before
        // the origin is left out whole.
        int64_t room = static_cast<int64_t>(kept.size()) - at;
        if (room > 0) std::copy(in, in + std::min<int64_t>(room, frames), kept.begin() + at);
    };
}

// Replaces the buffers without a lock, so it must not run while a port_source function may be
// writing to them. A count of zero or less leaves them empty, which turns keeping off.
void jack_audio::record(int64_t origin, int64_t frames) {
    shared_->kept_origin = origin;
    for (int p = 0; p < shared_->port_count; ++p)
        shared_->kept[p].assign(static_cast<size_t>(std::max<int64_t>(frames, 0)), 0.0);
}

// A copy of the whole stretch asked for; frames that no block has reached are still 0.
std::vector<double> jack_audio::recording(port_index index) const { return shared_->kept[index]; }

void jack_audio::activate() {
    if (jack_activate(client_) != 0) throw usage_error("cannot activate the JACK client");
    active_ = true;
}

// Can be called repeatedly, as active_ is cleared the first time. Once the server has gone there
// is nothing to deactivate, so that call is skipped.
void jack_audio::deactivate() {
    if (active_ && !server_gone()) jack_deactivate(client_);
    active_ = false;
}

// JACK connects ports of active clients, so activate comes first. The source is looked up and its
// direction checked beforehand so that each mistake gets its own message.
void jack_audio::connect(port_index index, const std::string& source) {
    jack_port_t* port = jack_port_by_name(client_, source.c_str());
    if (port == nullptr) {
        throw usage_error(
            "--connect '" + source + "': no such JACK port" +
            zelk::cli::did_you_mean(source, names_of(jack_get_ports(client_, nullptr, nullptr, JackPortIsOutput))) +
            " (list them with 'jack_lsp')");
    }
    if (!(jack_port_flags(port) & JackPortIsOutput)) {
        throw usage_error("--connect '" + source + "': the port takes audio in; connect a port that sends audio");
    }
    const char* ours = jack_port_name(shared_->ports[index]);
    int status = jack_connect(client_, source.c_str(), ours);
    // EEXIST means the two ports were connected already, which is the state asked for.
    if (status != 0 && status != EEXIST) {
        throw usage_error("--connect '" + source + "': JACK would not connect it to " + ours);
    }
}

std::vector<std::string> jack_audio::connections(port_index index) const {
    if (server_gone()) return {};
    return names_of(jack_port_get_connections(shared_->ports[index]));
}

bool jack_audio::port_connected(port_index index) const { return jack_port_connected(shared_->ports[index]) > 0; }

// Reading and clearing in one atomic step means a change that arrives meanwhile is not lost;
// several changes between two calls are reported once.
bool jack_audio::take_format_change() { return shared_->format_changed.exchange(false, std::memory_order_acq_rel); }

bool jack_audio::take_connection_change() {
    return shared_->connections_changed.exchange(false, std::memory_order_acq_rel);
}

// The reason may be empty when JACK gave none, so callers should test whether there is a value,
// not whether the text is empty.
std::optional<std::string> jack_audio::server_gone() const {
    if (!shared_->gone.load(std::memory_order_acquire)) return std::nullopt;
    return std::string(shared_->gone_reason);
}

} // namespace zelk::live
