// audio_driver.h -- the host's audio engine, as the kit's teardown reaches it.
#pragma once

namespace host_kit {

class audio_driver {
public:
    virtual ~audio_driver() = default;
    // Takes an object out of the audio chain for good; returns once the audio thread no longer
    // runs any of its routines. host_object_free calls it first, in case the object forgot
    // host_dsp_free. Main thread.
    virtual void remove_object(void* object) = 0;
};

} // namespace host_kit
