/*
 * Answers the capturers' queries from plain public fields and turns their reactions into counters.
 */
#include "source/projects/norv.scope_tilde/scope_plain_owner.h"

void plain_scope_owner::send_trigger_bang() {
    // Counted first, so the callback already sees this bang in `bangs`; calling an empty
    // std::function would throw.
    ++bangs;
    if (on_bang) on_bang();
}

trigger_direction plain_scope_owner::get_trigger_direction() { return direction; }

double plain_scope_owner::get_trigger_threshold() { return threshold; }

std::vector<double> plain_scope_owner::get_range() { return range; }

double plain_scope_owner::get_box_width() { return box_width; }

std::uint64_t plain_scope_owner::get_sample_count() { return sample_count; }

scope_mode plain_scope_owner::get_mode() { return mode; }

bool plain_scope_owner::get_active() { return active; }

void plain_scope_owner::invalidate_waveform() { ++invalidations; }
