// zelk.h -- the embedding interface of the zelk reference host.
//
// zelk implements every routine of host/host.h (and host/platform.h) in libzelk_runtime.so.
// This header is what programs that *are* the host use on top of that: the command line, the
// tests, the benchmarks. Plug-ins never include it.
//
// The host is one per process, as a real host is: its state is global.
//
// Threads and time
//   The thread that first calls into the runtime is the main thread. The runtime runs in one of
//   two clock modes, with one code path for clocks, queue elements, deferred calls and audio:
//   - virtual time (the default): nothing runs by itself. advance(ms) moves the host clock and
//     delivers, on the calling thread, everything that falls due, in this fixed order for each
//     point in time t (in increasing order):
//       1. audio blocks: block k covers frames [k*V, (k+1)*V) and is delivered at the time of
//          its last frame's end, t = (k+1)*V / sample_rate seconds (after a short block, see
//          advance_short_block, the blocks follow on from its end);
//       2. clocks due at or before t, earliest first (ties: in the order they were set);
//          clock routines run on the calling thread; a clock re-armed from its own routine
//          fires at most once a millisecond, and one armed from a clock routine to a time not
//          after the firing time fires a millisecond later (so time always moves on);
//       3. main-thread work: queue runs and deferred calls in the order they were requested,
//          until none is left (work requested while this runs joins the end).
//     Plug-in clocks, the platform monotonic counter and sample times all follow virtual time.
//   - real time: an audio thread delivers blocks paced by the wall clock (several 64-frame
//     blocks per wake-up, about 256 frames, as a sound card with that buffer does) or an audio
//     server's callback delivers them (set_external_audio), and the main thread, in run_for(ms)
//     or run_pending(), serves the clocks and runs the main-thread work: no thread of its own
//     fires clocks. A wake-up serves every clock due by then, and the work it queues, in turns as
//     virtual time does (the same rules for re-armed clocks as above), so a periodic clock
//     that fell behind fires for each period due without a wake-up of its own. While
//     audio runs, clocks are served when audio arrives: a clock due between two deliveries
//     fires with the next one (at most one delivery late, or about one and a half if the audio
//     stalls), so a clock that serves the audio's samples finds them there. Without audio, a
//     clock fires at its due time. set_scheduler_grain(ms) serves clocks on a coarser grid
//     instead. Sleeping costs nothing: the main thread wakes only for a clock's turn, for work
//     queued from another thread, or for interrupt(). An audio server's thread may also serve
//     the turns while the main thread sleeps (set_external_audio with lends_turns, then
//     lend_main_turn after each block): it plays the main thread meanwhile, never beside it,
//     and leaves the boxes' paints to the main thread itself.
//   A box is repainted at most 120 times a second; requests in between share the next paint.
#pragma once

#include "host/host.h"
#include "host_kit/atom_list.h"
#include "host_kit/console.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct pollfd;

#if defined(__GNUC__)
#define ZELK_API __attribute__((visibility("default")))
#else
#define ZELK_API
#endif

namespace zelk {

using atom_list = host_kit::atom_list;

// ---------------------------------------------------------------------------------------------
// Time, threads, settings
// ---------------------------------------------------------------------------------------------

enum class clock_mode { virtual_time, real_time };

// Switches the clock mode. Main thread; only while audio is stopped.
ZELK_API void set_clock_mode(clock_mode mode);
ZELK_API clock_mode current_clock_mode();

// Host time in milliseconds since the runtime started (virtual or wall-clock).
ZELK_API double now_ms();

// Virtual time: moves the clock forward by `ms` and delivers what falls due (see above).
ZELK_API void advance(double ms);
// Virtual time, audio running: the next block holds `frames` frames (1 to the vector size), as
// a host feeds the end of a file or of a run that is not a whole number of blocks. It covers
// the frames that follow those delivered and is due at the end of its last frame (now, if the
// arithmetic of its frames rounds to a hair before now); the clock moves to that time,
// delivering what falls due as advance does, and later blocks follow on from its end. The
// object's perform routine gets that frame count. false (with a console error) when refused;
// an interrupt on the way leaves the block for the next advance.
ZELK_API bool advance_short_block(int frames);
// Runs pending main-thread work (queue runs, deferred calls) without moving the clock. Virtual
// time: until none is left. Real time: one turn of a main loop, which returns however much work
// keeps arriving: the work queued before the call, in order, for about 10 ms (and the routine
// running then); the rest, and what it queued, waits for the next call or run_for. Nothing is
// dropped: every queued call runs once, in the order requested.
ZELK_API void run_pending();
// Real time: runs the main-thread loop on the calling thread for `ms` of wall-clock time. Each
// wake-up runs the work queued by then; the deadline holds however much work keeps arriving.
ZELK_API void run_for(double ms);
// Real time: as run_for, but returns after the main thread's next wake-up (a turn of clocks,
// work queued from another thread, an interrupt) has been served, or after `ms`: for a main
// loop that looks at its own news whenever the host's thread is awake anyway.
ZELK_API void run_one_wake(double ms);
// The same, returning also as soon as one of `count` descriptors of the caller's own loop is
// ready (as poll() would say: the caller reads their states itself): a main loop with a display
// connection of its own sleeps in the host's wait without waking on a grid to look at it.
ZELK_API void run_one_wake_watching(double ms, struct pollfd* watched, int count);

// How far the main thread fell behind its work: how long queue runs and deferred calls waited
// between their request and their run, and how many were queued at once, since the last call
// (which starts a new count). Main thread.
struct main_thread_lag {
    int64_t runs = 0;
    double total_wait_ms = 0;
    double longest_wait_ms = 0;
    int64_t most_queued = 0;
    int64_t queued_now = 0; // still waiting when taken: the backlog
};
ZELK_API main_thread_lag take_main_thread_lag();

// Real time: 0 (the default) serves clocks when audio arrives, or at their due time while no
// audio runs; more serves them on a grid of that many ms instead (a clock fires at the first
// grid point at or after its due time, at most one turn per grid step), audio or not: fewer
// wake-ups, later clocks. 0 to 1000. Any thread.
ZELK_API void set_scheduler_grain(double ms);
ZELK_API double scheduler_grain();

// Makes advance and run_for return early, between two routines (a routine that never returns
// cannot be interrupted). Safe from a signal handler: lock-free atomic stores and a futex wake.
// Noticed at once while run_for sleeps. Stays set, and later calls return at once, until
// clear_interrupt(). Any thread.
ZELK_API void interrupt();
ZELK_API bool interrupt_requested();
ZELK_API void clear_interrupt();

// Audio settings; they take effect at the next dsp_start().
ZELK_API void set_sample_rate(double hz);
ZELK_API void set_vector_size(int frames);

// ---------------------------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------------------------

// The console is the host kit's (host_kit/console.h).
using console_level = host_kit::console_level;
using console_line = host_kit::console_line;

ZELK_API std::vector<console_line> console_lines();
ZELK_API void console_clear();

// ---------------------------------------------------------------------------------------------
// Atoms
// ---------------------------------------------------------------------------------------------

// Splits text as a user types it into a box: integers become long atoms, other numbers float
// atoms, everything else symbols. Double quotes group words into one symbol.
ZELK_API atom_list parse_atoms(const std::string& text);
// The inverse, as the host writes atoms ("1 2.5 foo").
ZELK_API std::string atoms_to_string(const atom_list& atoms);
ZELK_API host_atom long_atom(int64_t value);
ZELK_API host_atom float_atom(double value);
ZELK_API host_atom symbol_atom(const std::string& text);
ZELK_API host_atom object_atom(void* object);

// ---------------------------------------------------------------------------------------------
// Plug-ins and classes
// ---------------------------------------------------------------------------------------------

// Folders searched for plug-in libraries and for host_locate_file, in order. The value of the
// environment variable ZELK_PATH (folders separated by ':') is appended at start-up.
ZELK_API void add_search_path(const std::string& folder);
ZELK_API std::vector<std::string> search_path();

// The registered class of that name. When none is registered yet, looks for the library
// "<name>.so" in the search path, loads it with dlopen and calls its ext_main once.
// nullptr (and a console error naming the class) when it cannot be found or loaded.
ZELK_API host_class* find_class(const std::string& name);

struct meta_entry {
    std::string name; // "label", "style", "default", ...
    std::string type; // type symbol text ("symbol", "long", "float64", "atom"), "" for none
    atom_list value;  // the value as atoms
};

struct attribute_info {
    std::string name;
    std::string type;             // "long", "float64", "symbol", ...
    int64_t flags = 0;            // host attribute flags
    int64_t max_count = 1;        // elements (arrays: the most the host may pass)
    std::vector<meta_entry> meta; // in the order added
    const meta_entry* find_meta(const std::string& meta_name) const;
};

struct method_info {
    std::string name;
    int32_t arg_type = 0;
};

struct class_info {
    std::string name;
    std::string name_space;                  // "box", "nobox", or "" while unregistered
    uint32_t flags = 0;                      // the class flags word
    int64_t box_flags = -1;                  // flags of host_class_box_init, -1 when not a box class
    bool audio_box = false;                  // host_class_dsp_init_box was called
    std::vector<method_info> methods;        // in the order added
    std::vector<attribute_info> attributes;  // in the order added
    std::vector<std::string> default_colors; // "attribute=theme role", in the order registered
};

ZELK_API class_info describe_class(host_class* cls);

// ---------------------------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------------------------

// Creates an instance from box text ("norv.scope~ @mode trigger @samples 512"). Box objects
// get their box and a patching view. nullptr, with console errors, on failure.
ZELK_API void* create_object(const std::string& box_text);
ZELK_API void free_object(void* object);

// Sends a message as a patch cord or message box would: finds the method for the selector and
// calls it with the convention of its argument type. A selector that names an attribute sets
// it (as attr_set). inlet: the inlet the message arrives at. false, with a console error, when
// the object does not understand the message.
ZELK_API bool send_message(void* object, const std::string& selector, const atom_list& args, int inlet = 0);

// Sets an attribute through the class's setter (or the default accessor), then sends the
// object the "attr_modified" notification. false, with a console error, when there is no such
// attribute or the setter reports an error.
ZELK_API bool attr_set(void* object, const std::string& name, const atom_list& values);
// The attribute's value through its getter, or nullopt (and a console error).
ZELK_API std::optional<atom_list> attr_get(void* object, const std::string& name);

// ---------------------------------------------------------------------------------------------
// Outlets
// ---------------------------------------------------------------------------------------------

struct outlet_message {
    double time_ms = 0;      // host time when it left
    int64_t sample_time = 0; // frames processed by the audio engine when it left
    std::string selector;    // "bang", "list", "float", ...
    atom_list args;
};

ZELK_API int outlet_count(void* object);
// Its inlets: the signal inlets it asked for with host_dsp_setup (0 for objects without audio).
ZELK_API int inlet_count(void* object);
// Everything sent out of outlet `index` (0 = leftmost) since creation or the last clear.
ZELK_API std::vector<outlet_message> outlet_messages(void* object, int index);
ZELK_API void clear_outlet_messages(void* object, int index);
// Hands over what outlet `index` sent since creation or the last take, and forgets it: a run
// that goes on for hours takes the record as it goes, so that it stays short.
ZELK_API std::vector<outlet_message> take_outlet_messages(void* object, int index);
// How many messages the host holds for all the outlets of every live object.
ZELK_API size_t held_outlet_messages();

// ---------------------------------------------------------------------------------------------
// Audio
// ---------------------------------------------------------------------------------------------

// Fills `out` with `frames` samples starting at frame `first_frame` of the stream. Called on
// the audio thread: it must not block or allocate.
using signal_source = std::function<void(double* out, int frames, int64_t first_frame)>;

// Connects a source to a signal inlet; a connected inlet counts as connected in "dsp64".
ZELK_API void connect_signal(void* object, int inlet, signal_source source);
ZELK_API void disconnect_signal(void* object, int inlet);
// A source that plays `samples` once, then silence.
ZELK_API signal_source buffer_source(std::vector<double> samples);

// (Re)builds the audio chain: calls "dsp64" on every audio object with its connection counts.
ZELK_API void dsp_start();
ZELK_API void dsp_stop();
ZELK_API bool dsp_running();
// Blocks the runtime's own audio thread delivers per wake-up (real time, no audio server).
ZELK_API int audio_blocks_per_wake();
ZELK_API int64_t frames_processed();

// An audio server's process callback as the audio thread: in real time, dsp_start() then starts
// no audio thread of its own and the driver delivers every block. Main thread, audio stopped;
// false (with a console error) otherwise. With `lends_turns` the driver also calls
// lend_main_turn() after every block, and the main thread leaves its turns to it while it
// sleeps.
ZELK_API bool set_external_audio(bool on, bool lends_turns = false);
// External audio: runs the block of `frames` frames that is due, on the calling thread, which
// must be the only one delivering blocks. Never blocks, never allocates, never calls back into
// the driver. false when audio is stopped, not external, or runs at another vector size (the
// driver counts the block as dropped and fills its own silence).
ZELK_API bool deliver_audio_block(int frames);
// External audio that lends turns, on the driver's thread after a block, once its audio has gone
// on (outside the part of the cycle others wait for): while the main thread sleeps, serves its
// turn in its stead, as a wake-up of it would (the clocks due, then the queued work in order),
// counting as the main thread meanwhile, for at most about a millisecond; a box's paints, the
// embedder's own work and what does not fit are left to the main thread, which is woken for
// them. While the main thread is awake it only wakes it when the block brings a clock due. So
// a sample reaches the box's drain with the block that brought it, without a wake-up of the main
// thread per block. Never waits for the main thread; allocates and calls plug-ins as the main
// thread does, so never from inside a block.
ZELK_API void lend_main_turn();

// ---------------------------------------------------------------------------------------------
// Dictionaries and presets
// ---------------------------------------------------------------------------------------------

// Entries of a dictionary (a host object of class "dictionary"), kept in the order first set.
ZELK_API bool dictionary_set(void* dictionary, const std::string& key, const atom_list& value);
ZELK_API std::optional<atom_list> dictionary_get(void* dictionary, const std::string& key);
ZELK_API std::vector<std::string> dictionary_keys(void* dictionary);
// Registers a dictionary under a name, so that host_dictionary_find_retain finds it; the name's
// symbol is bound to it. Registration holds no reference: freeing the dictionary ends it. An
// empty name ends it too.
ZELK_API bool dictionary_register(void* dictionary, const std::string& name);

// Stores a preset of one object as the host does: binds a preset store to "_preset", calls the
// object's "preset" method, unbinds it, and returns the messages appended (a message's selector,
// when it has one, comes first as a symbol atom).
ZELK_API std::vector<atom_list> store_preset(void* object);

// ---------------------------------------------------------------------------------------------
// Boxes, views, pictures
// ---------------------------------------------------------------------------------------------

// The views of a box; view 0 is the patching view made with the box. nullptr past the end.
ZELK_API void* box_view(void* object, int index = 0);
ZELK_API int box_view_count(void* object);
// Adds a view (a presentation view) with its own rectangle and device scale factor.
ZELK_API void* add_view(void* object, const host_rect& rect, double scale);
ZELK_API void set_view_scale(void* view, double scale);

// Resizes the box as a user dragging its corner would: the proposal goes through "oksize",
// which may change it; returns the rectangle the box took.
ZELK_API host_rect set_box_size(void* object, double width, double height);

// Paints the view now ("paint"), whatever is pending.
ZELK_API void paint_view(void* view);
// Whether the boxes' repaints paint their views (the default): off for a run that shows and
// keeps no picture (zelk live --headless without picture outputs), where nobody would see one.
// The boxes' redraw requests and their turns go on as before, only the paint is left out, and
// lent turns may then serve them; paint_view still paints. Main thread.
ZELK_API void set_boxes_painted(bool painted);
// How many times the view was painted.
ZELK_API int64_t paint_count(void* view);
// Counts the view's late paints from now on: a paint that comes more than `after_ms` after the
// previous one (the first, after now) is late. Host time, so virtual in a render. Main thread.
ZELK_API void count_late_paints(void* view, double after_ms);
// The late paints counted since count_late_paints; 0 when not counting.
ZELK_API int64_t late_paint_count(void* view);

// A picture in device pixels: 32-bit premultiplied ARGB words, row after row.
struct image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The view's last finished frame (empty before its first paint).
ZELK_API image view_image(void* view);
// Writes a PNG atomically (temporary file, then rename). false with *error set on failure.
ZELK_API bool write_png(const image& picture, const std::string& path, std::string* error);

} // namespace zelk
