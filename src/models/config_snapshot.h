// ConfigSnapshot: the three configuration documents of the setup folder
// ("edition.json", "engine.json", "mac-app.json") as they were when an
// edition switch or the punctuation add-on started, written back byte for
// byte when it fails, is cancelled or the application quits. Only a missing
// file is recorded as absent (and removed on restore); a file that exists but
// cannot be read is recorded as untouchable and left alone, with a warning.
// Every failed restore of a file is logged. A value; main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/diagnostics_log.h"

namespace tavrin {

class ConfigSnapshot {
 public:
  enum class State { contents, absent, unreadable };
  struct Entry {
    std::filesystem::path file;
    State state = State::absent;
    std::string bytes;
  };

  static constexpr std::size_t sizeLimit = 16 * 1'048'576;

  // `appConfig`: the file of the app config ("mac-app.json" in the setup folder).
  static ConfigSnapshot capture(const std::filesystem::path& setupData, const std::filesystem::path& appConfig,
                                DiagnosticsLog* log = nullptr);
  // Writes everything back (0600), removes what was absent; empties the snapshot.
  // Answers how many files could not be put back.
  int restore(DiagnosticsLog& log);

  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace tavrin
