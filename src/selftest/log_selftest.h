// The log self-test ("--log-selftest"): drives a private diagnostics log in a
// fresh temporary folder with fixture lines (bulk lines that force rotation,
// engine result, error and stderr lines, a paste line with forbidden keys) and
// checks rotation, the line format and every privacy rule on what was written.
// Prints one JSON report line and one summary line; true when every check that
// ran held. Checks that cannot run in this build are named as not run.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>

namespace tavrin {

class DiagnosticsLog;

struct LogSelftestHooks {
  // Runs after the fixture lines were flushed, before the log files are read.
  std::function<void(const std::filesystem::path& logFolder)> afterFlush;
  // The log standing for the process-wide one (the real shared log when null).
  const DiagnosticsLog* sharedLog = nullptr;
  // Where the report goes (standard output when null).
  std::ostream* out = nullptr;
};

bool logSelftest();
bool logSelftest(const LogSelftestHooks& hooks);

// The program entry's row: exit status 0 when every check held, else 1.
int runLogSelftest(const LogSelftestHooks& hooks = {});

}  // namespace tavrin
