#pragma once
// One pixel column of the drawn trace.

// The vertical extent of the samples that fall into one column, as normalised amplitudes
// (0 is the first value of "range", 1 the second). Value-initialised entries are 0, 0; the
// drawing code overwrites them before every use.
struct ScopeColumn {
    double high = 0.0; // largest normalised sample of the column
    double low = 0.0;  // smallest normalised sample of the column
};
