// The "--archive-protected-audio SOURCE RECOVERY_ROOT UUID" command-line mode:
// archives one audio file into a recovery store and prints one JSON line with
// sorted keys. Usage errors go to standard error with status 2; a refused
// archive prints "Protected archive failed: " and the reason to standard error
// with status 1 and nothing to standard output. It never opens the microphone
// or starts the engine.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace tavrin {

inline constexpr const char* kArchiveProtectedAudioUsage = "Usage: --archive-protected-audio SOURCE RECOVERY_ROOT UUID";

// `arguments` is the whole argument vector, `flagIndex` the flag's place in it. The exit status.
int archiveProtectedAudioMode(const std::vector<std::string>& arguments, std::size_t flagIndex, std::ostream& out,
                              std::ostream& err);

}  // namespace tavrin
