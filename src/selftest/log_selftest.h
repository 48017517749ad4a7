// The log self-test ("--log-selftest"): drives a private diagnostics log in a
// fresh temporary folder with fixture lines (bulk lines that force rotation,
// engine result, error and stderr lines, a paste line with forbidden keys) and
// checks rotation, the line format and every privacy rule on what was written.
// Then builds a diagnostics bundle from that folder and a fixture data folder
// (audio, history, a status snapshot, an engine error tail), unpacks it and
// checks it holds the expected files and no audio, history or hidden text.
// Prints one JSON report line and one summary line; true when every check held.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tavrin {

class DiagnosticsLog;

struct LogSelftestHooks {
  // Runs after the fixture lines were flushed, before the log files are read.
  std::function<void(const std::filesystem::path& logFolder)> afterFlush;
  // The log standing for the process-wide one (the real shared log when null).
  const DiagnosticsLog* sharedLog = nullptr;
  // Where the report goes (standard output when null).
  std::ostream* out = nullptr;
  // Builds the bundle (the real builder when empty).
  std::function<platform::Result<bool>(const std::vector<std::filesystem::path>& logFiles,
                                       const std::filesystem::path& dataDirectory, const std::string& systemText,
                                       const std::string& settingsText, const std::filesystem::path& destination)>
      buildArchive;
};

bool logSelftest();
bool logSelftest(const LogSelftestHooks& hooks);

// The program entry's row: exit status 0 when every check held, else 1.
int runLogSelftest(const LogSelftestHooks& hooks = {});

}  // namespace tavrin
