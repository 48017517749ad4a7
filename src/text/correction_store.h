// CorrectionStore: the only reader and writer of "corrections.json", the
// learned corrections (what the engine writes -> what the user wants) that
// every request carries. Entries are kept in the order first added; keys the
// store does not know stay in place; at most 500 are kept, the least used (then
// least recently used, then latest in the file) going first, never the entry
// just added. Reading never fails: a missing or damaged file lists as empty.
// A damaged file is moved aside (see unreadable_file.h) before a save replaces it.
// Every operation reads and writes the file anew; the lock guards one object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "platform/json.h"

namespace tavrin {

struct CorrectionEntry {
  std::string wrong;
  std::string right;
  std::int64_t count = 0;
  double added = 0;
  double lastUsed = 0;  // "last_used"
  bool operator==(const CorrectionEntry&) const = default;
};

class CorrectionStore {
 public:
  static constexpr const char* fileName = "corrections.json";
  static constexpr const char* logComponent = "corrections";

  // `log` receives the note when a damaged file is moved aside (the shared log when null).
  explicit CorrectionStore(std::filesystem::path url, DiagnosticsLog* log = nullptr);
  CorrectionStore(const CorrectionStore&) = delete;
  CorrectionStore& operator=(const CorrectionStore&) = delete;

  const std::filesystem::path& url() const { return url_; }

  // Seconds since 1970, the default `now` of the operations.
  static double currentTime();

  // All entries, newest "added" first (file order on ties).
  std::vector<CorrectionEntry> list() const;
  // Stores or updates a pair; none when refused (empty, equal or over-long sides).
  std::optional<CorrectionEntry> add(std::string_view wrong, std::string_view right, double now = currentTime());
  // Learns pairs from an edit and stores each; the first write failure is thrown.
  std::vector<CorrectionEntry> addLearned(std::string_view typed, std::string_view edited,
                                          double now = currentTime());
  // Drops every entry with this normalised wrong phrase; true when one went.
  bool remove(std::string_view wrong);
  // Counts one use of each entry whose wrong phrase is given; the number counted.
  int recordUse(const std::vector<std::string>& wrongs, double now = currentTime());
  // {"wrong", "right", "count"} objects for a request, newest first, at most 500.
  // A file that cannot be read or understood is logged and moved aside.
  std::vector<platform::Json> requestEntries() const;
  // Stored wrong texts whose words occur as one run of whole words in `text`.
  std::vector<std::string> entries(std::string_view text) const;

 private:
  struct Loaded {
    std::vector<platform::Json> entries;
    bool unreadable = false;  // a file is there but could not be read or understood
    std::string_view reason;  // why, as a log token
  };

  Loaded load() const;
  static std::vector<CorrectionEntry> newestFirst(const std::vector<platform::Json>& entries);
  void write(const std::vector<platform::Json>& entries) const;
  void keepUnreadable(const Loaded& loaded) const;
  DiagnosticsLog& log() const;

  std::filesystem::path url_;
  DiagnosticsLog* log_;
  mutable std::mutex lock_;
};

// The entry record of a stored object (missing or mistyped values as empty text or 0).
CorrectionEntry correctionEntry(const platform::Json& object);

// The data folder's corrections file, and a fresh one in a private temporary
// folder ("tavrin-corrections-" + UUID) for preview runs.
std::filesystem::path correctionsURL(const std::filesystem::path& dataFolder);
std::filesystem::path makePreviewCorrectionsURL();
// The preview file of this process: made on first use, then kept.
const std::filesystem::path& previewCorrectionsURL();

}  // namespace tavrin
