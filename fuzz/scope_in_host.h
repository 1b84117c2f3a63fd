#pragma once
// What the fuzz targets that drive a scope in the reference host share: the host set up once
// per process, the plug-in loaded before the first input, and the limit on what "samples" may ask.
#include "zelk/runtime/zelk.h"

#include <cstdio>
#include <cstdlib>

namespace scope_fuzz {

[[noreturn]] inline void fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

// The scope's memory follows "samples"; a capture of gigabytes is the user's choice, not a fault.
inline constexpr double largest_capture = 1 << 20;

// The class a target drives: norv.scope~ unless the build names another.
#ifndef NORV_FUZZ_CLASS
#define NORV_FUZZ_CLASS "norv.scope~"
#endif
inline constexpr const char* fuzzed_class = NORV_FUZZ_CLASS;

// Loads the plug-in before libFuzzer starts counting coverage, so the counters of the loaded
// library are known from the first input.
inline void set_up_host() {
    static const bool ready = [] {
        zelk::add_search_path(NORV_PLUGIN_DIR);
        zelk::set_sample_rate(44100);
        zelk::set_vector_size(64);
        if (zelk::find_class(fuzzed_class) == nullptr) fail("scope fuzz", "the plug-in does not load");
        return true;
    }();
    (void)ready;
}

} // namespace scope_fuzz
