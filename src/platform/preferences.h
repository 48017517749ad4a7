// The user-defaults store: typed values by key in named domains, one JSON file per
// domain at "<preferences place>/<domain>.json" (see StandardPlaces).
//
// Rules:
// - Values are JSON values: Boolean, integer (int64), double, text, array, object.
//   A Boolean stays a Boolean; an absent key is distinct from false (`object` and
//   `contains` tell them apart; the platform-style readers such as `boolForKey` read
//   absent as false/0 like the platform does).
// - Every `set`/`remove` that changes a value writes the domain's file at once (files
//   are small; inside a write batch, once at the batch's end): a fresh temporary file in the same folder (O_CREAT|O_EXCL|O_NOFOLLOW,
//   0600), synced, then renamed over the target. One that changes nothing (the same
//   value of the same kind, or removing an absent key) writes nothing while the file
//   holds the values. A failed write keeps the value in memory and reports false;
//   the next write, changed or not, retries with the whole domain.
// - Loading refuses a symbolic link, a non-regular file, a file over 4 MiB and a file
//   that is not a JSON object: such a file is renamed aside to
//   "<domain>.json.malformed-YYYYMMDD-HHMMSS" (never overwritten) and the domain starts empty.
//   A file that is a JSON object followed by anything else (NUL bytes, other text) is
//   renamed aside the same way, but the domain keeps the object's values and writes
//   them back as a clean file.
// - Handles are cheap to copy; all handles of one domain file in the process share
//   one state, so a write through one is seen by the others. All methods are thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace tavrin::platform {

class Preferences {
 public:
  static constexpr std::uintmax_t kMaxFileBytes = 4u << 20;

  // The store of `domain`, kept in `folder` (default: `defaultFolder()`).
  explicit Preferences(std::string domain, std::optional<std::filesystem::path> folder = std::nullopt);

  // The application's own store: the main bundle's identifier, else the process name.
  static Preferences standard();
  static std::string standardDomainName();
  // The standard place for preferences ("~/.config/tavrin" on Linux).
  static std::filesystem::path defaultFolder();

  const std::string& domain() const;
  std::filesystem::path filePath() const;

  // --- Reading -------------------------------------------------------------------
  std::optional<Json> object(std::string_view key) const;
  bool contains(std::string_view key) const;
  // Every key and value of the domain.
  Json dictionaryRepresentation() const;

  // Platform-style readers: conversions between numbers, Booleans and texts as the
  // platform does them; absent (or unconvertible) reads as false, 0, 0.0 or nothing.
  bool boolForKey(std::string_view key) const;
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<Json> arrayForKey(std::string_view key) const;
  std::optional<Json> dictionaryForKey(std::string_view key) const;
  // Nothing unless the value is an array of texts only.
  std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;

  // Absent reads as `fallback`; a present value is read as `boolForKey` reads it.
  bool boolOr(std::string_view key, bool fallback) const;
  // Strict readers: nothing unless the stored value has exactly that kind.
  std::optional<bool> storedBool(std::string_view key) const;
  std::optional<std::int64_t> storedInteger(std::string_view key) const;  // integers only
  std::optional<double> storedNumber(std::string_view key) const;         // any number

  // --- Writing (each call writes the file; false when the file could not be written)
  // A null value removes the key. Non-finite doubles are refused (false, nothing kept).
  bool set(std::string_view key, Json value);
  bool remove(std::string_view key);
  // Writes the current values again (after an earlier failure, for example).
  bool synchronize();
  // A write batch (see PreferencesWriteBatch): until the matching end, `set` and
  // `remove` change the values in memory only and report true; the last end
  // writes the file once if anything changed (false when that write failed).
  void deferWrites();
  bool endDeferredWrites();
  // Removes every key and the domain's file.
  bool wipe();
  // The last load or write problem of this domain ("" when none).
  std::string lastError() const;
  // Why loading moved the domain's file aside, in a word ("link", "not-regular-file",
  // "too-large", "unreadable", "not-json-object", "trailing-data"); "" when it was not.
  std::string setAsideReason() const;
  // Moves the file aside as loading does with a broken one, drops `keys` (values
  // no reader can use) and writes the rest back; false when that write failed.
  bool setAsideKeys(const std::vector<std::string>& keys);

  // --- Domains by name --------------------------------------------------------------
  static bool removePersistentDomain(std::string_view domain,
                                     std::optional<std::filesystem::path> folder = std::nullopt);
  // The stored values of a domain, or nothing when it has no file and no live values.
  static std::optional<Json> persistentDomain(std::string_view domain,
                                              std::optional<std::filesystem::path> folder = std::nullopt);

  struct Domain;

 private:
  std::shared_ptr<Domain> state_;
};

}  // namespace tavrin::platform
