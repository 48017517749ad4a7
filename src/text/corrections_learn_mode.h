// The "--corrections-learn" tool mode: reads a JSON array of [typed, edited]
// text pairs from standard input, runs the correction learner on each, and
// prints one JSON line: one array of {"wrong", "right"} objects per input pair.
// Input that is not such an array prints the usage line and exits 2.
#pragma once

#include <iosfwd>

namespace tavrin {

inline constexpr const char* kCorrectionsLearnUsage = "usage: --corrections-learn < [[original, edited], ...]";

// Returns the process exit status: 0, or 2 on bad input.
int correctionsLearnMode(std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace tavrin
