/*
 * Keeps each domain's values in memory and mirrors them to its JSON file. A constructor finds the
 * shared `Domain` in a registry keyed by file path, or creates and loads one; readers copy a value
 * out under the domain's mutex and convert the copy. Writers change `values`, clear `stored` when
 * the file's text would differ, and go through `persistChange`, which calls `persist` unless the
 * file is current or a batch is open. The registry mutex and a domain's mutex are never held
 * together. Helpers that take a `Domain&` do not lock, so their callers must.
 */
#include "platform/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/bundle.h"
#include "platform/dates.h"
#include "platform/standard_places.h"
#include "platform/system_info.h"
#include "platform/unicode.h"
#include "platform/uuid.h"

namespace tavrin::platform {

// The state shared by all handles of one file. `name`, `folder`, `file` and `usable` are set
// before any second handle can see the object and stay fixed, so they are read without the mutex;
// everything else needs it.
struct Preferences::Domain {
  std::string name;
  std::filesystem::path folder;
  std::filesystem::path file;
  bool usable = true;  // false for a domain name that cannot be a file name
  mutable std::mutex mutex;
  Json values = Json::object();
  std::string lastError;
  std::string setAsideReason;  // why the load moved the file aside; never its contents
  // The file holds exactly `values` (no file counts as none): a write that
  // changes nothing is skipped then. False after a failed load or write, so
  // the next write goes to disk whatever it changes.
  bool stored = false;
  // Open write batches: while any is open, changes stay in memory and the
  // batch's end writes the file once.
  int deferredWrites = 0;
};

namespace {

using Domain = Preferences::Domain;

// The name becomes part of a file name, so "a/b" or ".." must not lead out of the folder. With at
// most 199 bytes, the longest set-aside name (".json", ".malformed-", 15 characters of time,
// "-100") comes to 234 bytes, under the usual limit of 255.
bool validDomainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name.size() < 200;
}

std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// `salvaged` means the text as a whole did not parse but began with a usable object; `refused`
// means nothing was taken from the file. `load` moves the file aside in both cases.
enum class ReadOutcome { missing, ok, salvaged, refused };

// The object a broken text starts with (a valid object followed by NUL bytes
// or other bytes), so those values are not lost with the file.
std::optional<Json> leadingObject(const std::string& data) {
  // Cutting at the first NUL turns `{"a":1}` plus padding into plain `{"a":1}`. Without a NUL,
  // `find` gives npos and the whole text is kept. The stream read stops after the first value, so
  // other trailing text is not an error here.
  std::istringstream in(data.substr(0, data.find('\0')));
  Json value;
  try {
    in >> value;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  return value;
}

// Reads the file strictly: no link, a regular file, bounded size, a JSON object.
ReadOutcome readDomainFile(const std::filesystem::path& file, Json& values, std::string& error, std::string& reason) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the load (it is refused below).
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadOutcome::missing;
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link.
    reason = errno == ELOOP ? "link" : "unreadable";
    error = systemError("Could not open " + file.string(), errno);
    return ReadOutcome::refused;
  }
  struct stat st {};
  std::string data;
  // The checks use the open descriptor, not the path, so the file judged is the file read even if
  // the path is replaced meanwhile. The size is checked before the buffer is allocated.
  bool readable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  static_cast<std::uintmax_t>(st.st_size) <= Preferences::kMaxFileBytes;
  if (readable) {
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
      ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // End of file before the expected size means the file shrank after fstat. `got` then falls
      // short and the file is refused rather than parsed in part.
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    readable = got == data.size();
  }
  ::close(fd);
  if (!readable) {
    reason = !S_ISREG(st.st_mode)                                                 ? "not-regular-file"
             : static_cast<std::uintmax_t>(st.st_size) > Preferences::kMaxFileBytes ? "too-large"
                                                                                     : "unreadable";
    error = file.string() + " is not a small regular file";
    return ReadOutcome::refused;
  }
  auto parsed = parseJson(data);
  if (!parsed || !parsed.value->is_object()) {
    error = file.string() + " is not a JSON object" + (parsed.error.empty() ? "" : ": " + parsed.error);
    // Only a text that failed to parse is tried for a leading object. `{"a":1} xyz` is salvaged
    // with `a`, while `[1]` parses well, is no object and is refused.
    if (auto leading = parsed ? std::nullopt : leadingObject(data)) {
      reason = "trailing-data";
      values = std::move(*leading);
      return ReadOutcome::salvaged;
    }
    reason = "not-json-object";
    return ReadOutcome::refused;
  }
  values = std::move(*parsed.value);
  return ReadOutcome::ok;
}

// Renames a refused file to a time-stamped sibling, never replacing anything.
void moveAside(const std::filesystem::path& file, std::string& error) {
  std::string base = file.string() + ".malformed-" + formatLocalTime(nowEpochSeconds(), "%Y%m%d-%H%M%S");
  // The names tried are `base`, then `base-2` up to `base-100`. RENAME_NOREPLACE makes the
  // existence check and the rename one step, so no other process can slip a file in between. Only
  // EEXIST is worth another name; any other error would come back for each of them. The outcome is
  // appended to `error`, so callers fill in the cause first.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt + 1);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      error += "; kept aside as " + target;
      return;
    }
    if (errno != EEXIST) break;
  }
  error += "; could not be moved aside";
}

bool makeFolder(const std::filesystem::path& folder, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  // Create missing parents one by one so each new folder is private.
  std::filesystem::path partial;
  // For "/home/u/.config" this visits "/", "/home", "/home/u" and "/home/u/.config", making only
  // what is absent.
  for (const auto& part : folder) {
    partial /= part;
    if (std::filesystem::is_directory(partial, ec)) continue;
    // EEXIST is accepted because another process may create the same folder between the check and
    // the mkdir.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      error = systemError("Could not create " + partial.string(), errno);
      return false;
    }
  }
  return true;
}

// Loops because write may take only part of the data. A result of 0 counts as failure, so the loop
// cannot spin without progress.
bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the domain's values; caller holds the mutex.
bool persist(Domain& d) {
  // Success sets `stored` and clears `lastError`. Failure leaves `stored` as it was: after a
  // change it is already false, which makes the next write try again.
  if (!d.usable) {
    d.lastError = "The preferences domain name \"" + d.name + "\" cannot be stored";
    return false;
  }
  std::string error;
  if (!makeFolder(d.folder, error)) {
    d.lastError = error;
    return false;
  }
  std::string text = dumpJson(d.values, kJsonPrettySorted) + "\n";
  // The temporary file sits in the target's own folder because rename replaces a file atomically
  // only within one file system. Readers of the path see the old text or the new one, never a
  // part.
  auto temp = d.folder / ("." + d.name + ".json.tmp-" + Uuid::random().string());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    d.lastError = systemError("Could not create " + temp.string(), errno);
    return false;
  }
  // The fsync must come before the rename; otherwise a crash could leave the final name on a file
  // whose data never reached the disk.
  bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  // Saved now because close and unlink may overwrite errno before the message is built.
  int savedErrno = errno;
  // close stands first in the condition so that the descriptor is released even when the write
  // failed.
  written = (::close(fd) == 0) && written;
  if (!written || ::rename(temp.c_str(), d.file.c_str()) != 0) {
    if (written) savedErrno = errno;
    ::unlink(temp.c_str());
    d.lastError = systemError("Could not write " + d.file.string(), savedErrno);
    return false;
  }
  d.lastError.clear();
  d.stored = true;
  return true;
}

// Persists unless the file already holds the values; inside a batch, later.
bool persistChange(Domain& d) {
  // True here does not mean written: inside a batch it only says that the change was accepted, and
  // `stored` stays false until the batch's end acts on it.
  if (d.stored || d.deferredWrites > 0) return true;
  return persist(d);
}

// Whether the file would hold the same text with `value` in place of `current`.
bool sameStoredText(const Json* current, const Json& value) { return current && dumpJson(*current) == dumpJson(value); }

void load(Domain& d) {
  // A domain with an unusable name lives in memory only. The constructor calls this before the new
  // state is published, so the domain's mutex is not needed.
  if (!d.usable) return;
  std::string error;
  std::string reason;
  Json values = Json::object();
  switch (readDomainFile(d.file, values, error, reason)) {
    // No file and no values agree, so `stored` is true and removing an absent key will not create
    // a file.
    case ReadOutcome::missing: d.stored = true; return;
    case ReadOutcome::ok:
      d.values = std::move(values);
      d.stored = true;
      return;
    case ReadOutcome::salvaged:
      // The file is kept aside as it was; the values it began with stay and
      // are written back clean.
      moveAside(d.file, error);
      d.values = std::move(values);
      d.setAsideReason = reason;
      // A successful `persist` clears `lastError`, so the load problem is put back after it. When
      // `persist` fails, its own message stays, and the salvaged values remain in memory.
      if (!persist(d)) return;
      d.lastError = error;
      return;
    case ReadOutcome::refused:
      moveAside(d.file, error);
      // `stored` stays false, so the next `set` or `remove` writes the file even if it changes
      // nothing.
      d.lastError = error;
      d.setAsideReason = reason;
      return;
  }
}

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

// Weak pointers let a domain's state go with its last handle. The expired entry stays in the map,
// and the next constructor for that path fills it again. Hold `registryMutex` for every access.
std::map<std::string, std::weak_ptr<Domain>>& registry() {
  static std::map<std::string, std::weak_ptr<Domain>> domains;
  return domains;
}

std::filesystem::path fileFor(std::string_view name, const std::filesystem::path& folder) {
  return folder / (std::string(name) + ".json");
}

// The live state of a domain, when some handle holds it.
std::shared_ptr<Domain> liveDomain(const std::filesystem::path& file) {
  std::lock_guard lock(registryMutex());
  auto it = registry().find(file.string());
  return it == registry().end() ? nullptr : it->second.lock();
}

// Booleans read as "1" and "0" rather than "true" and "false"; numbers keep their JSON text.
std::string numberText(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  return dumpJson(value);
}

}  // namespace

Preferences::Preferences(std::string domain, std::optional<std::filesystem::path> folder) {
  std::filesystem::path dir = folder ? *folder : defaultFolder();
  bool usable = validDomainName(domain);
  // The made-up path serves only as a registry key, so handles with the same unusable name still
  // share one state. It is never opened, because `usable` is false.
  std::filesystem::path file = usable ? fileFor(domain, dir) : dir / ("<invalid>" + domain);
  // Held through the load, so a second constructor for the same file waits and then gets the
  // loaded state instead of reading, or moving aside, the file a second time.
  std::lock_guard lock(registryMutex());
  auto& slot = registry()[file.string()];
  state_ = slot.lock();
  if (state_) return;
  state_ = std::make_shared<Domain>();
  state_->name = std::move(domain);
  state_->folder = dir;
  state_->file = file;
  state_->usable = usable;
  load(*state_);
  // Published only after the load; if that throws, the slot stays empty and a later constructor
  // starts afresh.
  slot = state_;
}

Preferences Preferences::standard() { return Preferences(standardDomainName()); }

std::string Preferences::standardDomainName() {
  auto identifier = Bundle::main().bundleIdentifier();
  // An identifier that cannot be a file name is passed over here, since using it would give a
  // store that is never written.
  if (identifier && validDomainName(*identifier)) return *identifier;
  return processName();
}

std::filesystem::path Preferences::defaultFolder() {
  return StandardPlaces::current().folder(StandardPlace::preferences);
}

const std::string& Preferences::domain() const { return state_->name; }
std::filesystem::path Preferences::filePath() const { return state_->file; }

// Returns a copy made under the lock, so the typed readers below can convert it unlocked and later
// writes do not affect it.
std::optional<Json> Preferences::object(std::string_view key) const {
  std::lock_guard lock(state_->mutex);
  const Json* member = jsonMember(state_->values, key);
  if (!member) return std::nullopt;
  return *member;
}

bool Preferences::contains(std::string_view key) const { return object(key).has_value(); }

Json Preferences::dictionaryRepresentation() const {
  std::lock_guard lock(state_->mutex);
  return state_->values;
}

// Text is trimmed and lowercased first, so " YES " is true. Other text counts by its leading
// integer: "12abc" is true, while "abc" and "0.5" give 0 and so false.
bool Preferences::boolForKey(std::string_view key) const {
  auto value = object(key);
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0.0;
  if (!value->is_string()) return false;
  std::string text = lowercased(trimWhitespaceAndNewlines(value->get<std::string>()));
  if (text == "yes" || text == "true") return true;
  if (text == "no" || text == "false") return false;
  return std::strtoll(text.c_str(), nullptr, 10) != 0;
}

std::int64_t Preferences::integerForKey(std::string_view key) const {
  auto value = object(key);
  if (!value) return 0;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (auto exact = jsonAsInt(*value)) return *exact;
  if (value->is_number()) {
    double d = value->get<double>();
    if (!std::isfinite(d)) return 0;
    // Converting a double outside the int64 range is undefined, so the ends are clamped first. The
    // literal rounds to 2^63 as a double, hence `>=`; 1e19, for example, gives INT64_MAX.
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(d);  // toward zero
  }
  // Reads the leading integer, so "42px" gives 42 and "px" gives 0; strtoll clamps numbers that
  // are too large.
  if (value->is_string()) return std::strtoll(value->get<std::string>().c_str(), nullptr, 10);
  return 0;
}

double Preferences::doubleForKey(std::string_view key) const {
  auto value = object(key);
  if (!value) return 0.0;
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (value->is_number()) return value->get<double>();
  // As with integers, the leading number counts: "3 items" gives 3.0, and text without one gives
  // 0.0.
  if (value->is_string()) return std::strtod(value->get<std::string>().c_str(), nullptr);
  return 0.0;
}

std::optional<std::string> Preferences::stringForKey(std::string_view key) const {
  auto value = object(key);
  if (!value) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number() || value->is_boolean()) return numberText(*value);
  return std::nullopt;
}

std::optional<Json> Preferences::arrayForKey(std::string_view key) const {
  auto value = object(key);
  if (!value || !value->is_array()) return std::nullopt;
  return value;
}

std::optional<Json> Preferences::dictionaryForKey(std::string_view key) const {
  auto value = object(key);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string>> Preferences::stringArrayForKey(std::string_view key) const {
  auto value = arrayForKey(key);
  if (!value) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& element : *value) {
    // One element of another kind rejects the whole array: ["a", 1] gives nothing, not ["a"]. An
    // empty array gives an empty list, which differs from nothing.
    if (!element.is_string()) return std::nullopt;
    out.push_back(element.get<std::string>());
  }
  return out;
}

// The fallback is for absence alone: a stored text such as "abc" reads as false even when
// `fallback` is true.
bool Preferences::boolOr(std::string_view key, bool fallback) const {
  return contains(key) ? boolForKey(key) : fallback;
}

std::optional<bool> Preferences::storedBool(std::string_view key) const {
  auto value = object(key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::int64_t> Preferences::storedInteger(std::string_view key) const {
  // A stored 2.0 is a double and gives nothing here, although `integerForKey` reads it as 2.
  auto value = object(key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  return jsonAsInt(*value);
}

std::optional<double> Preferences::storedNumber(std::string_view key) const {
  auto value = object(key);
  if (!value) return std::nullopt;
  return jsonAsDouble(*value);
}

bool Preferences::set(std::string_view key, Json value) {
  // Must come before the lock, as `remove` takes the same non-recursive mutex.
  if (value.is_null()) return remove(key);
  // A trial serialization, done before anything is touched, so a refused value leaves the earlier
  // one in place.
  if (!writeJson(value)) {
    std::lock_guard lock(state_->mutex);
    state_->lastError = "The value for \"" + std::string(key) + "\" cannot be stored (not a finite JSON value)";
    return false;
  }
  std::lock_guard lock(state_->mutex);
  // The value is kept as given either way (readers see its kind); only the
  // file's text decides whether the disk is written.
  const bool unchanged = sameStoredText(jsonMember(state_->values, key), value);
  state_->values[std::string(key)] = std::move(value);
  // `stored` is left alone, so an earlier write that failed is still retried by setting the same
  // value again.
  if (unchanged) return persistChange(*state_);
  state_->stored = false;
  return persistChange(*state_);
}

bool Preferences::remove(std::string_view key) {
  std::lock_guard lock(state_->mutex);
  // An absent key changes nothing, but a write still owed from an earlier failure is tried here.
  if (state_->values.erase(std::string(key)) == 0) return persistChange(*state_);
  state_->stored = false;
  return persistChange(*state_);
}

void Preferences::deferWrites() {
  std::lock_guard lock(state_->mutex);
  ++state_->deferredWrites;
}

bool Preferences::endDeferredWrites() {
  std::lock_guard lock(state_->mutex);
  // With two batches open, the first end goes from 2 to 1 and writes nothing; the second reaches 0
  // and writes if `stored` is false. The check keeps an unmatched end from making the count
  // negative.
  if (state_->deferredWrites > 0) --state_->deferredWrites;
  return persistChange(*state_);
}

// Calls `persist` directly, so it writes even when the file is current or a batch is open.
bool Preferences::synchronize() {
  std::lock_guard lock(state_->mutex);
  return persist(*state_);
}

bool Preferences::wipe() {
  std::lock_guard lock(state_->mutex);
  state_->values = Json::object();
  // Cleared before the unlink: if that fails, the old file no longer matches the empty values, and
  // the next write replaces it. This acts at once even inside a batch.
  state_->stored = false;
  if (!state_->usable) return true;
  if (::unlink(state_->file.c_str()) != 0 && errno != ENOENT) {
    state_->lastError = systemError("Could not remove " + state_->file.string(), errno);
    return false;
  }
  state_->lastError.clear();
  state_->stored = true;
  return true;
}

bool Preferences::setAsideKeys(const std::vector<std::string>& keys) {
  std::lock_guard lock(state_->mutex);
  if (!state_->usable) return false;
  std::string error = state_->file.string() + " holds values of the wrong kind";
  // The file is moved before the keys are dropped, so the copy kept aside still holds their
  // values.
  moveAside(state_->file, error);
  for (const auto& key : keys) state_->values.erase(key);
  state_->stored = false;
  if (!persist(*state_)) return false;
  // Set after `persist`, which clears the message on success.
  state_->lastError = error;
  return true;
}

std::string Preferences::setAsideReason() const {
  std::lock_guard lock(state_->mutex);
  return state_->setAsideReason;
}

std::string Preferences::lastError() const {
  std::lock_guard lock(state_->mutex);
  return state_->lastError;
}

bool Preferences::removePersistentDomain(std::string_view domain, std::optional<std::filesystem::path> folder) {
  if (!validDomainName(domain)) return false;
  auto file = fileFor(domain, folder ? *folder : defaultFolder());
  // A live state must be emptied along with the file, or its handles would keep the old values and
  // could write them back. `live` keeps that state alive, so the new handle joins it instead of
  // loading the file.
  if (auto live = liveDomain(file)) {
    Preferences handle(std::string(domain), folder);
    return handle.wipe();
  }
  return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

std::optional<Json> Preferences::persistentDomain(std::string_view domain,
                                                  std::optional<std::filesystem::path> folder) {
  if (!validDomainName(domain)) return std::nullopt;
  auto file = fileFor(domain, folder ? *folder : defaultFolder());
  // Live values come first because they may include changes not yet on disk.
  if (auto live = liveDomain(file)) {
    std::lock_guard lock(live->mutex);
    if (live->values.empty()) return std::nullopt;
    return live->values;
  }
  Json values = Json::object();
  std::string error;
  std::string reason;
  // A salvageable file also counts as nothing here. This is a pure look: no file is moved or
  // rewritten.
  if (readDomainFile(file, values, error, reason) != ReadOutcome::ok) return std::nullopt;
  return values;
}

}  // namespace tavrin::platform
