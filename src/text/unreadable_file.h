// Keeping unreadable data files. Before a save replaces a document that could
// not be read or understood, the old file is renamed to a sibling named after
// it, ".unreadable-" and the UTC time (with "-2", "-3"... when taken), so
// nothing the user had is lost. A symbolic link is moved as the link itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/diagnostics_log.h"
#include "platform/clock.h"

namespace tavrin {

// The sibling name for `file` at `now`, e.g. "corrections.json.unreadable-20261216T061500Z".
std::filesystem::path unreadableSibling(const std::filesystem::path& file, platform::WallTime now);

// Renames `file` aside and logs warn <component> "unreadable-kept" with the new
// name (and `reason` when given); on failure logs "unreadable-keep-failed" and
// returns nothing. Nothing happens (and nothing is returned) when no file is there.
std::optional<std::filesystem::path> moveUnreadableAside(const std::filesystem::path& file,
                                                         std::string_view component, DiagnosticsLog& log,
                                                         platform::WallTime now = platform::WallTime::clock::now(),
                                                         std::string_view reason = {});

// The same for a file a take found broken while reading it: a file that cannot
// be moved is reported once per process, not at every take.
void setAsideOnRead(const std::filesystem::path& file, std::string_view component, std::string_view reason,
                    DiagnosticsLog& log);

// A file that reads but cannot be used as it is stays in place for the user to
// mend: warn <component> "unusable" with its name and `reason`, once per process.
void noteUnusableOnce(const std::filesystem::path& file, std::string_view component, std::string_view reason,
                      DiagnosticsLog& log);

}  // namespace tavrin
