// A diagnostics log in a temporary folder whose lines a test can read back.
#pragma once

#include <string>

#include "foundation/diagnostics_log.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

class CapturedLog {
 public:
  CapturedLog() : log_(folder_.path(), true, DiagnosticLevel::debug) {}
  DiagnosticsLog& log() { return log_; }
  // The lines with runs of blanks collapsed to one ("settings change key=...").
  std::string text() {
    log_.flushSync();
    std::string collapsed;
    for (char c : readFile(folder_ / DiagnosticsLog::fileName)) {
      if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
      collapsed += c;
    }
    return collapsed;
  }

 private:
  TempDir folder_;
  DiagnosticsLog log_;
};

}  // namespace tavrin::testing
