#pragma once
// The trace's reduction: the shown samples to one vertical extent per pixel column. No host
// calls, so it is usable and testable on its own.

#include "source/projects/norv.scope_tilde/scope_capturer.h"
#include "source/projects/norv.scope_tilde/scope_column.h"

#include <cstddef>
#include <vector>

// How many doubles reduce_columns compares at a time: as many as the processor can (four with
// AVX, two with SSE2), two, or one. All give the same columns; the narrower ones are there to be
// compared with the widest.
enum class reduction_width { widest, sse2, scalar };

// Main thread. Reduces the shown samples to `columns`, of which there are no more than samples:
// sample i goes to column floor(i * columns / samples), and each column gets the largest and the
// smallest of its samples normalised by "range" (`range[0]` gives 0, `range[1]` gives 1). A NaN
// sample leaves its column as it is; a column without a number keeps -infinity, +infinity.
// Reads the runs directly, several doubles at a time.
void reduce_columns(const shown_runs& samples, const std::vector<double>& range, std::vector<ScopeColumn>& columns,
                    reduction_width width = reduction_width::widest);

// Main thread. The same reduction through one get() per sample, for strategies that offer no runs:
// the first `count` shown samples of `capturer`.
void reduce_columns_by_sample(const ScopeCapturer& capturer, std::size_t count, const std::vector<double>& range,
                              std::vector<ScopeColumn>& columns);
