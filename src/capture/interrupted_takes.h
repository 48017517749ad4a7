// Takes that a run left behind when it ended mid-take (killed, crashed, or a
// session-only recording kept for the next start): at launch every run folder
// no living run holds (TemporaryRun) is emptied. Each take folder's audio is
// repaired and kept in the recovery store like a failed take; a take without
// frames is dropped; everything else a dead run left (the worker's folder and
// its copy of a request) is removed. A take that cannot be kept stays where it
// is for the next launch. Main thread only (launch).
#pragma once

#include <filesystem>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "platform/clock.h"

namespace tavrin {

inline constexpr const char* takeFolderPrefix = "vemo-recording-";

// The kept audio files, in listing order. Never fails: a failure is logged as
// "adopt-failed" and the take waits for the next launch.
std::vector<std::filesystem::path> adoptEndedRunTakes(const std::filesystem::path& temporaryRoot,
                                                      const std::filesystem::path& store, platform::WallTime now,
                                                      DiagnosticsLog& log);

}  // namespace tavrin
