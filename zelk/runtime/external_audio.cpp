// external_audio.cpp -- audio blocks delivered by a driver of the embedder's own (an audio
// server's process callback) rather than paced by the runtime's audio thread.
#include "host_kit/console.h"
#include "zelk/runtime/audio.h"
#include "zelk/runtime/host_time.h"
#include "zelk/runtime/scheduler.h"
#include "zelk/runtime/zelk.h"

namespace zelk {

bool set_external_audio(bool on, bool lends_turns) {
    if (!detail::main_thread_or_error("set_external_audio")) return false;
    if (!detail::set_external_driver(on)) {
        detail::console_error(nullptr, "set_external_audio: stop audio first");
        return false;
    }
    detail::set_turn_lending(on && lends_turns);
    return true;
}

bool deliver_audio_block(int frames) { return detail::deliver_external_block(frames); }

void lend_main_turn() { detail::lend_main_turn(); }

} // namespace zelk
