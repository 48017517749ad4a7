// SetupCheckProbe: the "--setup-check-probe" mode. Starts a setup flow on the
// real runner, turns the main loop until the check (and any licence probe)
// ends or the deadline passes, cancels the tool when it is still running, and
// prints one indented JSON document with sorted keys. Exit 0 when the check
// phase ended done, else 1. Main thread.
#pragma once

#include <ostream>

#include "foundation/dictation_paths.h"

namespace tavrin {

class SetupCheckProbe {
 public:
  static constexpr double deadline = 300.0;

  static int run(const DictationPaths& paths, std::ostream& out, double seconds = deadline);
};

}  // namespace tavrin
