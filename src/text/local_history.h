// The local history: when "Keep history" is on, every accepted result is kept
// in "Local History/history.json" (oldest first) with its raw text, time and
// language. Entries expire after 7 days; at most 50 are kept, each text cut to
// 32768 scalars and the whole document to 1 MiB. The file is read and written
// whole on every change. A document of another version is never changed; one
// that cannot be read is moved aside (see unreadable_file.h) before a save
// starts a fresh document, so no entry the user had is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/diagnostics_log.h"

namespace tavrin {

struct LocalHistoryEntry {
  std::string id;
  std::string createdAt;
  std::string text;
  std::string rawText;
  std::string language;
  bool operator==(const LocalHistoryEntry&) const = default;
};

struct LocalHistoryDocument {
  static constexpr std::size_t maxEntries = 50;
  static constexpr std::size_t maxScalars = 32768;
  static constexpr std::size_t maxBytes = 1'048'576;
  static constexpr double maxAge = 604800;
  static constexpr const char* versionMessage = "Unsupported local history version";
  static constexpr const char* formatMessage = "The local history file isn't in the expected format.";

  std::int64_t version = 1;
  std::vector<LocalHistoryEntry> entries;

  // A "createdAt" text (with or without fractional seconds) as seconds since 1970.
  static std::optional<double> date(std::string_view createdAt);
  // Drops expired, future, undated and over-long entries, then keeps the newest 50.
  void prune(double now);
  // Prunes, appends one entry, keeps 50 and fits the encoding into 1 MiB.
  void append(std::string_view text, std::string_view raw, std::string_view language, double now);

  // Compact JSON, keys in field order, the platform writer's default escaping.
  std::string encode() const;
  // All keys required, with their types; other keys ignored.
  static LocalHistoryDocument decode(std::string_view bytes);
};

std::filesystem::path historyURL(const std::filesystem::path& dataFolder);

// Reads the file: a link, an unreadable size or more than 1 MiB is refused.
LocalHistoryDocument readLocalHistory(const std::filesystem::path& file);

// Adds one entry to the file. Nothing is thrown: the failure's description is
// returned (for "history_warning") after the note "Local history not saved: ...".
std::optional<std::string> saveLocalHistory(const std::filesystem::path& file, std::string_view text,
                                            std::string_view raw, std::string_view language, double now,
                                            DiagnosticsLog& log);

// Applies retention to the file; rewrites it only when an entry was dropped.
// Returns whether it was rewritten; throws on any problem (file unchanged).
bool pruneLocalHistory(const std::filesystem::path& file, double now);

// The history half of the retention run: `expireRecoveries` first (the recovery
// store's expiry), then the history. Any failure becomes the note
// "Local retention check: ..." and is returned; the file is then unchanged.
std::optional<std::string> applyLocalRetention(const std::filesystem::path& file, double now,
                                               const std::function<void()>& expireRecoveries);

// Removes the file after the user confirmed; logs the change or "history"
// "clear-failed". Returns the failure's description (also when there is no file).
std::optional<std::string> clearLocalHistoryFile(const std::filesystem::path& file, DiagnosticsLog& log);

}  // namespace tavrin
