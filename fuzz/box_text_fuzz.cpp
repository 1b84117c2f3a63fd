// Box text as a patcher types it after the class name ("norv.scope~ @mode trigger 512 ..."),
// through the host's parsing and instance creation: creation either fails with a console error
// or gives a scope that runs, paints and frees cleanly.
#include "fuzz/scope_in_host.h"

#include <cstdint>
#include <string>

namespace {

bool asks_for_a_huge_capture(const zelk::atom_list& words) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const host_symbol* word = host_atom_get_symbol(&words[i]);
        if (word == nullptr || std::string(word->name) != "@samples") continue;
        if (host_atom_get_float(&words[i + 1]) > scope_fuzz::largest_capture) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scope_fuzz::set_up_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    scope_fuzz::set_up_host();
    const std::string text =
        std::string(scope_fuzz::fuzzed_class) + " " + std::string(reinterpret_cast<const char*>(data), size);
    if (asks_for_a_huge_capture(zelk::parse_atoms(text))) return 0;
    void* scope = zelk::create_object(text);
    if (scope != nullptr) {
        zelk::connect_signal(scope, 0, [](double* out, int frames, std::int64_t first) {
            for (int i = 0; i < frames; ++i) out[i] = ((first + i) % 100) / 50.0 - 1.0;
        });
        zelk::dsp_start();
        zelk::advance(50);
        zelk::paint_view(zelk::box_view(scope));
        zelk::dsp_stop();
        zelk::free_object(scope);
    }
    zelk::console_clear();
    return 0;
}
