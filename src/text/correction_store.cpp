/*
 * Keeps the corrections in one JSON file, which each operation reads afresh and, when something
 * changed, writes back whole. Entries stay as JSON objects between load and write, so keys this
 * code does not know survive in them. Stored entries are matched by normalised phrase rather than
 * by spelling. The lock is held across load and write, so a change made through the same store
 * cannot slip in between. Adding moves an unreadable file aside before writing, while removing and
 * counting uses leave such a file alone.
 */
#include "text/correction_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>

#include "foundation/errors.h"
#include "foundation/private_local_file.h"
#include "foundation/safe_file.h"
#include "platform/uuid.h"
#include "platform/unicode.h"
#include "text/correction_learn.h"
#include "text/phrase_keys.h"
#include "text/unreadable_file.h"

namespace tavrin {

namespace {

using platform::Json;

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinCount = std::numeric_limits<std::int64_t>::min();

// A stored number; true and false count as 1 and 0, as the file's first writer read them.
std::optional<double> numberOf(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (value->is_number()) return value->get<double>();
  return std::nullopt;
}

// Reads a count in whatever form the file holds it, clamped to 64 bits. A missing or non-numeric
// value gives 0, and 2.9 gives 2.
std::int64_t countOf(const Json& object) {
  const Json* value = platform::jsonMember(object, "count");
  if (value == nullptr) return 0;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  // Unsigned values are tested first because is_number_integer accepts them too, and a value above
  // kMaxCount would not survive the plain conversion.
  if (value->is_number_unsigned()) {
    const auto raw = value->get<std::uint64_t>();
    return raw > static_cast<std::uint64_t>(kMaxCount) ? kMaxCount : static_cast<std::int64_t>(raw);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (!value->is_number_float()) return 0;
  const double raw = value->get<double>();
  if (!std::isfinite(raw)) return 0;
  const double whole = std::trunc(raw);
  // As a double this constant rounds up to 2^63, so the test catches each value too large for the
  // cast, which would be undefined. The lower bound, -2^63, is exact.
  if (whole >= 9223372036854775807.0) return kMaxCount;
  if (whole <= -9223372036854775808.0) return kMinCount;
  return static_cast<std::int64_t>(whole);
}

double timeOf(const Json& object, std::string_view key) {
  return numberOf(platform::jsonMember(object, key)).value_or(0.0);
}

// Recency for the cut: "last_used", or "added" when there is no "last_used" key.
double recencyOf(const Json& object) {
  // The presence of the key decides, not its value: with "last_used" set to a string the recency
  // is 0, even if "added" holds a time.
  if (platform::jsonMember(object, "last_used") != nullptr) return timeOf(object, "last_used");
  return timeOf(object, "added");
}

std::string wrongOf(const Json& object) { return platform::jsonStringOr(object, "wrong", ""); }

// Every operation compares the key of each stored entry: normalising them
// all anew each time made a run of adds quadratic in normalisations. Keys are
// remembered for the process (the key of a text never changes).
const PhraseKeys& phraseKeys() {
  static const PhraseKeys keys(4 * CorrectionLearn::maxEntries);
  return keys;
}

std::string keyOf(std::string_view text) { return phraseKeys().keyOf(text); }

// An element that fails this is skipped by load, so it also disappears from the file at the next
// write.
bool usable(const Json& element) {
  return element.is_object() && platform::jsonString(element, "wrong") && platform::jsonString(element, "right");
}

// The sides of a pair the store accepts, trimmed; none when refused.
std::optional<std::pair<std::string, std::string>> acceptedPair(std::string_view wrong, std::string_view right) {
  std::string w = platform::trimWhitespaceAndNewlines(wrong);
  std::string r = platform::trimWhitespaceAndNewlines(right);
  const std::string wrongPhrase = keyOf(w);
  const std::string rightPhrase = keyOf(r);
  // The sides are compared as normalised phrases, so a pair that differs only in case, such as
  // "readme" and "README", is refused.
  if (wrongPhrase.empty() || rightPhrase.empty() || wrongPhrase == rightPhrase) return std::nullopt;
  if (platform::scalarCount(w) > CorrectionLearn::maxFieldChars) return std::nullopt;
  if (platform::scalarCount(r) > CorrectionLearn::maxFieldChars) return std::nullopt;
  return std::make_pair(std::move(w), std::move(r));
}

// Keeps `limit` entries by use, recency and file position; `keep` always stays.
std::vector<Json> cutToLimit(std::vector<Json> entries, std::size_t keep, std::size_t limit) {
  std::vector<std::size_t> ranking(entries.size());
  std::iota(ranking.begin(), ranking.end(), 0);
  // The sort is stable over file positions, so of two entries equal in use and recency the earlier
  // one ranks higher.
  std::stable_sort(ranking.begin(), ranking.end(), [&](std::size_t x, std::size_t y) {
    const std::int64_t cx = countOf(entries[x]);
    const std::int64_t cy = countOf(entries[y]);
    if (cx != cy) return cx > cy;
    return recencyOf(entries[x]) > recencyOf(entries[y]);
  });
  // Needs at least `limit` entries and a limit above 0: a shorter ranking would be padded with
  // index 0, and back() needs an element.
  ranking.resize(limit);
  // The kept entry takes the place of the lowest-ranked survivor. With 501 entries and a limit of
  // 500, a new entry ranked 501st pushes out the one ranked 500th.
  if (std::find(ranking.begin(), ranking.end(), keep) == ranking.end()) ranking.back() = keep;
  // Back to file order, so the cut does not reshuffle the file. The indices are distinct, so no
  // entry is moved from twice.
  std::sort(ranking.begin(), ranking.end());
  std::vector<Json> kept;
  kept.reserve(limit);
  for (std::size_t index : ranking) kept.push_back(std::move(entries[index]));
  return kept;
}

std::vector<std::string> splitAtSpaces(const std::string& phrase) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= phrase.size()) {
    const std::size_t space = phrase.find(' ', start);
    const std::size_t end = space == std::string::npos ? phrase.size() : space;
    if (end > start) parts.push_back(phrase.substr(start, end - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return parts;
}

bool containsRun(const std::vector<std::string>& tokens, const std::vector<std::string>& run) {
  // std::search finds an empty run at the start of any list, so an entry with an empty key would
  // otherwise match every text.
  if (run.empty() || run.size() > tokens.size()) return false;
  return std::search(tokens.begin(), tokens.end(), run.begin(), run.end()) != tokens.end();
}

}  // namespace

CorrectionEntry correctionEntry(const Json& object) {
  CorrectionEntry entry;
  entry.wrong = platform::jsonStringOr(object, "wrong", "");
  entry.right = platform::jsonStringOr(object, "right", "");
  entry.count = countOf(object);
  entry.added = timeOf(object, "added");
  entry.lastUsed = timeOf(object, "last_used");
  return entry;
}

std::filesystem::path correctionsURL(const std::filesystem::path& dataFolder) {
  return dataFolder / CorrectionStore::fileName;
}

std::filesystem::path makePreviewCorrectionsURL() {
  return std::filesystem::temp_directory_path() / ("tavrin-corrections-" + platform::Uuid::random().string()) /
         CorrectionStore::fileName;
}

const std::filesystem::path& previewCorrectionsURL() {
  // Chosen at the first call and then kept, so the whole process shares one preview file, while
  // makePreviewCorrectionsURL gives a new path each time.
  static const std::filesystem::path url = makePreviewCorrectionsURL();
  return url;
}

CorrectionStore::CorrectionStore(std::filesystem::path url, DiagnosticsLog* log)
    : url_(std::move(url)), log_(log) {}

double CorrectionStore::currentTime() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

DiagnosticsLog& CorrectionStore::log() const { return log_ != nullptr ? *log_ : DiagnosticsLog::shared(); }

// Takes no lock itself; each caller holds lock_. A failure is reported through `unreadable` and
// `reason` with an empty entry list, so callers that may overwrite the file must look at the flag.
CorrectionStore::Loaded CorrectionStore::load() const {
  Loaded loaded;
  const safe_file::ReadResult read = safe_file::readNoFollow(url_, PrivateLocalFile::sizeLimit);
  if (!read.ok()) {
    // A file that does not exist yet is an ordinary empty store; other read problems mark it
    // unreadable.
    loaded.unreadable = !(read.status == safe_file::ReadStatus::failed && read.error == ENOENT);
    loaded.reason = safe_file::readProblem(read);
    return loaded;
  }
  auto root = platform::parseJsonValue(read.bytes);
  if (!root) {
    loaded.unreadable = true;
    loaded.reason = "not-json";
    return loaded;
  }
  const Json* member = root->is_object() ? platform::jsonMember(*root, "entries") : nullptr;
  // Both {"entries": [...]} and a bare [...] are accepted; write produces only the first form. An
  // object without "entries" is tested as the list itself and fails as not being an array.
  Json& list = member != nullptr ? (*root)["entries"] : *root;
  if (!list.is_array()) {
    loaded.unreadable = true;
    loaded.reason = "no-entry-list";
    return loaded;
  }
  // The parsed document is this call's own: its entries move out rather than being copied.
  loaded.entries.reserve(list.size());
  for (Json& element : list) {
    if (usable(element)) loaded.entries.push_back(std::move(element));
  }
  return loaded;
}

// Has to run before write, which would replace the unreadable file. When it cannot be moved aside
// the throw stops the save, so the old content stays in place.
void CorrectionStore::keepUnreadable(const Loaded& loaded) const {
  if (!loaded.unreadable) return;
  if (!moveUnreadableAside(url_, logComponent, log())) {
    throw textRulesError("The corrections file could not be read and was left in place");
  }
}

// The root is built anew, so other top-level members of the loaded file are not carried over.
void CorrectionStore::write(const std::vector<Json>& entries) const {
  const Json root{{"version", 1}, {"entries", Json(entries)}};
  auto text = platform::writeJson(root, platform::kJsonPrettySorted);
  if (!text) throw textRulesError(text.error);
  PrivateLocalFile::write(*text.text, url_);
}

std::vector<CorrectionEntry> CorrectionStore::list() const {
  std::vector<Json> entries;
  {
    std::lock_guard guard(lock_);
    entries = load().entries;
  }
  return newestFirst(entries);
}

// Sorts indices rather than the objects. Entries added at the same time keep their file order, and
// one without a numeric "added" sorts as time 0.
std::vector<CorrectionEntry> CorrectionStore::newestFirst(const std::vector<Json>& entries) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return timeOf(entries[x], "added") > timeOf(entries[y], "added");
  });
  std::vector<CorrectionEntry> out;
  out.reserve(order.size());
  for (std::size_t index : order) out.push_back(correctionEntry(entries[index]));
  return out;
}

// Stores a pair or updates the first entry whose wrong side has the same key; none when the pair
// is refused, before the file is touched. An update keeps the entry's count, "last_used" and place
// in the file, so a corrected right side does not lose its rank. Throws when the file cannot be
// saved.
std::optional<CorrectionEntry> CorrectionStore::add(std::string_view wrong, std::string_view right, double now) {
  const auto pair = acceptedPair(wrong, right);
  if (!pair) return std::nullopt;
  const std::string key = CorrectionLearn::normPhrase(pair->first);

  std::lock_guard guard(lock_);
  Loaded loaded = load();
  std::vector<Json>& entries = loaded.entries;
  // The size stands for "not found" and is also the index the new entry gets from push_back, so
  // `changed` points at the right entry on both paths.
  std::size_t changed = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (keyOf(wrongOf(entries[i])) == key) {
      changed = i;
      break;
    }
  }
  if (changed < entries.size()) {
    entries[changed]["wrong"] = pair->first;
    entries[changed]["right"] = pair->second;
    entries[changed]["added"] = now;
  } else {
    entries.push_back(Json{{"wrong", pair->first},
                           {"right", pair->second},
                           {"count", 0},
                           {"added", now},
                           {"last_used", now}});
  }
  // Copied before the cut, which moves entries out and shifts their indices.
  Json stored = entries[changed];
  if (entries.size() > CorrectionLearn::maxEntries) {
    entries = cutToLimit(std::move(entries), changed, CorrectionLearn::maxEntries);
  }
  keepUnreadable(loaded);
  write(entries);
  return correctionEntry(stored);
}

// lock_ is not held here because add takes it for each pair. Each pair is therefore saved on its
// own, and if a later one throws, the earlier ones stay stored. Refused pairs are left out of the
// result.
std::vector<CorrectionEntry> CorrectionStore::addLearned(std::string_view typed, std::string_view edited,
                                                         double now) {
  std::vector<CorrectionEntry> stored;
  for (const CorrectionPair& pair : CorrectionLearn::learn(typed, edited)) {
    if (auto entry = add(pair.wrong, pair.right, now)) stored.push_back(std::move(*entry));
  }
  return stored;
}

bool CorrectionStore::remove(std::string_view wrong) {
  const std::string key = CorrectionLearn::normPhrase(wrong);
  std::lock_guard guard(lock_);
  std::vector<Json> entries = load().entries;
  const auto before = entries.size();
  // Removes all entries with this key, not just the first. If none matched, or the file was
  // unreadable and so loaded as empty, nothing is written.
  std::erase_if(entries, [&](const Json& entry) { return keyOf(wrongOf(entry)) == key; });
  if (entries.size() == before) return false;
  write(entries);
  return true;
}

// Counts one use for each distinct phrase, however often it is listed: "Foo" and "foo!" give the
// single key "foo". Returns the number of entries updated, and writes only if there were any.
int CorrectionStore::recordUse(const std::vector<std::string>& wrongs, double now) {
  std::set<std::string> keys;
  for (const std::string& wrong : wrongs) {
    std::string key = CorrectionLearn::normPhrase(wrong);
    if (!key.empty()) keys.insert(std::move(key));
  }
  if (keys.empty()) return 0;

  std::lock_guard guard(lock_);
  std::vector<Json> entries = load().entries;
  int counted = 0;
  for (Json& entry : entries) {
    if (keys.count(keyOf(wrongOf(entry))) == 0) continue;
    const std::int64_t count = countOf(entry);
    // Stays at the maximum, since adding 1 there would overflow.
    entry["count"] = count == kMaxCount ? count : count + 1;
    entry["last_used"] = now;
    ++counted;
  }
  if (counted > 0) write(entries);
  return counted;
}

std::vector<Json> CorrectionStore::requestEntries() const {
  Loaded loaded;
  {
    std::lock_guard guard(lock_);
    loaded = load();
    // A take would otherwise run without the corrections and say nothing.
    if (loaded.unreadable) setAsideOnRead(url_, logComponent, loaded.reason, log());
  }
  std::vector<Json> out;
  for (const CorrectionEntry& entry : newestFirst(loaded.entries)) {
    // The file may hold pairs that add would refuse, so each is checked and trimmed again.
    // Negative counts are raised to 0 below, and the times are left out.
    const auto pair = acceptedPair(entry.wrong, entry.right);
    if (!pair) continue;
    out.push_back(Json{{"wrong", pair->first}, {"right", pair->second}, {"count", std::max<std::int64_t>(entry.count, 0)}});
    // load does not limit the number of entries, so the cap is applied here; newest-first order
    // means the oldest are the ones left out.
    if (out.size() == CorrectionLearn::maxEntries) break;
  }
  return out;
}

// Gives the stored wrong sides that occur in the text as whole consecutive words, newest entry
// first. "In New York!" becomes "in", "new", "york", which contains the run of "new york" but not
// that of "new yorker".
std::vector<std::string> CorrectionStore::entries(std::string_view text) const {
  std::vector<std::string> tokens;
  for (const std::string& word : CorrectionLearn::words(text)) {
    std::string key = CorrectionLearn::normWord(word);
    if (!key.empty()) tokens.push_back(std::move(key));
  }
  std::vector<std::string> found;
  for (const CorrectionEntry& entry : list()) {
    if (containsRun(tokens, splitAtSpaces(keyOf(entry.wrong)))) found.push_back(entry.wrong);
  }
  return found;
}

}  // namespace tavrin
