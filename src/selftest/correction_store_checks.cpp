/*
 * Drives the correction store against files under the test folder and records what it returns and
 * what it writes. The steps use separate subfolders, except that the last one reopens the store
 * the merge step left, so that step has to run first. The file helpers throw instead of recording
 * a failure, which ends the run and leaves the later checks without entries. Times are mostly
 * passed as small fixed numbers, which makes the expected order and fields exact.
 */
#include "selftest/correction_store_checks.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "platform/json.h"
#include "text/correction_store.h"

namespace tavrin {
namespace fs = std::filesystem;
using platform::Json;

namespace {

std::vector<std::string> wrongs(const CorrectionStore& store) {
  std::vector<std::string> list;
  for (const CorrectionEntry& entry : store.list()) list.push_back(entry.wrong);
  return list;
}

bool listHas(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw textRulesError("Could not read " + file.filename().string());
  // Stream buffer iterators copy the bytes as they are; formatted reading would drop whitespace.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  // The flush pushes buffered bytes out while the result can still be tested; a failure during the
  // destructor's close would go unnoticed.
  if (!out.flush()) throw textRulesError("Could not write " + file.filename().string());
}

void makeFolder(const fs::path& folder) {
  std::error_code error;
  // create_directory returns false with no error set when the folder is already there, so that
  // case is turned into EEXIST. A leftover folder from an earlier run therefore stops the test
  // instead of feeding it old data.
  if (!fs::create_directory(folder, error)) throw posixError(error ? error.value() : EEXIST);
}

// The file as a JSON object (an object is required).
Json parseObject(const fs::path& file) {
  std::optional<Json> object = platform::parseJsonObject(readBytes(file));
  if (!object) throw textRulesError(file.filename().string() + " is not a JSON object");
  return *object;
}

// The first element of the object's "entries", which must be an object.
const Json& firstEntry(const Json& document) {
  // The tests run left to right, so [0] is reached only on an array that has an element. The
  // returned reference points into `document`, which the caller has to keep alive while using the
  // entry.
  auto entries = document.find("entries");
  if (entries == document.end() || !entries->is_array() || entries->empty() || !(*entries)[0].is_object())
    throw textRulesError("The corrections file has no first entry");
  return (*entries)[0];
}

}  // namespace

fs::path CorrectionStoreChecks::storeFile(const char* subfolder) const {
  return folder_ / subfolder / CorrectionStore::fileName;
}

void CorrectionStoreChecks::run() {
  subStore();
  mergeStore();
  emptyPairs();
  cap();
  atomicFile();
  damagedFile();
  foreignFile();
  requestsAndMatches();
}

void CorrectionStoreChecks::subStore() {
  CorrectionStore store(storeFile("sub"), &log_);
  table_.set("corrections_store_empty_at_first", store.list().empty());
  const std::optional<CorrectionEntry> first = store.add("cloud", "Claude", 1.0);
  store.add("docker file", "Dockerfile", 2.0);
  // A new entry starts with count 0, and its last-used time equals its added time (both 1.0).
  table_.set("corrections_store_add_fields", first == CorrectionEntry{"cloud", "Claude", 0, 1.0, 1.0});

  // The second store opens the same file while the first is still alive, so the entries must have
  // been written by `add` itself and not on destruction. Time 2.0 lists before 1.0.
  CorrectionStore reloaded(storeFile("sub"), &log_);
  table_.set("corrections_store_newest_first_and_reload",
             wrongs(reloaded) == std::vector<std::string>{"docker file", "cloud"});

  // Removal ignores case: "Cloud" takes out "cloud". The second removal must report false because
  // nothing is left to match.
  bool removed = store.remove("Cloud");
  removed = removed && !store.remove("cloud");
  removed = removed && wrongs(store) == std::vector<std::string>{"docker file"};
  table_.set("corrections_store_remove", removed);
}

void CorrectionStoreChecks::mergeStore() {
  CorrectionStore store(storeFile("merge"), &log_);
  store.add("cloud", "Claude", 1.0);
  store.recordUse({"cloud"}, 2.0);
  store.recordUse({"cloud"}, 3.0);
  // Case, outer spaces and the full stop do not keep this apart from "cloud", so it replaces that
  // entry. The stored text loses the spaces but keeps the stop. The two uses and last-used 3.0
  // carry over, while added moves from 1.0 to 4.0.
  store.add("  Cloud. ", "Claude Code", 4.0);
  table_.set("corrections_store_same_wrong_merges_keeps_count",
             store.list() == std::vector<CorrectionEntry>{{"Cloud.", "Claude Code", 2, 4.0, 3.0}});
}

void CorrectionStoreChecks::emptyPairs() {
  CorrectionStore store(storeFile("nothing"), &log_);
  // Three kinds of pair are refused: sides that differ only in case, an empty wrong side, and a
  // right side that is only punctuation.
  const bool refused = !store.add("same", "Same") && !store.add("", "x") && !store.add("x.", ".");
  table_.set("corrections_store_refuses_empty_pairs", refused && store.list().empty());
}

void CorrectionStoreChecks::cap() {
  CorrectionStore store(storeFile("cap"), &log_);
  // Fills the store exactly to the cap, with w0 the oldest and every count at 0.
  for (int i = 0; i < 500; ++i) store.add("w" + std::to_string(i), "r" + std::to_string(i), double(i));
  // One use lifts w0 to count 1. When "fresh" arrives as entry 501, the choice falls among the
  // entries with count 0, and the oldest of those is w1. Dropping by age alone would have removed
  // w0.
  store.recordUse({"w0"}, 600.0);
  store.add("fresh", "Fresh Word", 700.0);
  const std::vector<std::string> kept = wrongs(store);
  table_.set("corrections_store_cap_500_drops_least_used_then_oldest",
             kept.size() == 500 && listHas(kept, "w0") && listHas(kept, "fresh") && !listHas(kept, "w1"));
}

void CorrectionStoreChecks::atomicFile() {
  CorrectionStore store(storeFile("atomic"), &log_);
  store.add("cloud", "Claude");
  const Json document = parseObject(store.url());
  const Json& entry = firstEntry(document);
  // The folder is listed after the write, and the list must equal the single file name, so a
  // temporary file left beside it fails the check.
  std::vector<std::string> names;
  for (const fs::directory_entry& item : fs::directory_iterator(folder_ / "atomic"))
    names.push_back(item.path().filename().string());

  std::set<std::string> keys;
  for (const auto& [key, value] : entry.items()) keys.insert(key);
  auto version = document.find("version");
  // The integer test comes before the comparison so that a version written as 1.0 does not pass.
  const bool versionOne = version != document.end() && version->is_number_integer() && *version == 1;
  table_.set("corrections_store_python_file_shape_and_no_temp_left",
             names == std::vector<std::string>{"corrections.json"} && versionOne &&
                 keys == std::set<std::string>{"wrong", "right", "count", "added", "last_used"});
}

void CorrectionStoreChecks::damagedFile() {
  // An output stream does not create folders, so this one must exist before the broken file can be
  // planted in it.
  makeFolder(folder_ / "damaged");
  writeBytes(storeFile("damaged"), "{not json");
  CorrectionStore store(storeFile("damaged"), &log_);
  const bool emptyFirst = store.list().empty();
  std::vector<std::string> rights;
  for (const CorrectionEntry& entry : store.addLearned("I use cloud code", "I use Claude code"))
    rights.push_back(entry.right);
  // Only "cloud" was learned, so the unknown "nope" adds nothing and the result is 1.
  const int counted = store.recordUse({"cloud", "nope"});
  table_.set("corrections_store_damaged_file_reads_empty_then_learns",
             emptyFirst && rights == std::vector<std::string>{"Claude"} && counted == 1);
}

void CorrectionStoreChecks::foreignFile() {
  makeFolder(folder_ / "python");
  writeBytes(storeFile("python"),
             R"({"version": 1, "entries": [{"wrong": "dockker", "right": "Docker", "count": 3, "added": 5, )"
             R"("last_used": 7, "note": "kept"}]})");
  CorrectionStore store(storeFile("python"), &log_);
  // The use makes the store rewrite the planted file: count goes from 3 to 4, last used from 7 to
  // 9, and added stays 5. Without this change the "note" key would be read back from the planted
  // text and prove nothing.
  store.recordUse({"dockker"}, 9.0);
  const Json rewritten = parseObject(store.url());
  const Json& entry = firstEntry(rewritten);
  auto note = entry.find("note");
  table_.set("corrections_store_reads_python_file_keeps_extras",
             store.list() == std::vector<CorrectionEntry>{{"dockker", "Docker", 4, 5.0, 9.0}} &&
                 note != entry.end() && note->is_string() && *note == "kept");
}

void CorrectionStoreChecks::requestsAndMatches() {
  // Needs the file `mergeStore` wrote, with its one entry "Cloud." used twice.
  CorrectionStore merge(storeFile("merge"), &log_);
  const std::vector<Json> requests = merge.requestEntries();
  CorrectionStore longStore(storeFile("long"), &log_);
  try {
    // The right side is 81 characters long. Whether the store refuses it or keeps it, the request
    // entries must come out empty.
    longStore.add("a", std::string(81, 'x'));
  } catch (const std::exception&) {
    // Only what reaches a request matters here.
  }
  const Json expected = Json{{"wrong", "Cloud."}, {"right", "Claude Code"}, {"count", 2}};
  // The size test comes first so that requests[0] is not read from an empty list.
  const bool countIsInteger = requests.size() == 1 && requests[0].contains("count") &&
                              requests[0]["count"].is_number_integer();
  table_.set("corrections_request_entries_filtered_and_counted",
             requests.size() == 1 && requests[0] == expected && countIsInteger &&
                 longStore.requestEntries().empty());

  // "Cloud," in the text matches the stored "Cloud.", and the answer is the stored spelling.
  // "cloudy" contains the letters but is a different word, so it must not match.
  bool matches = merge.entries("I said Cloud, ok") == std::vector<std::string>{"Cloud."};
  matches = matches && merge.entries("a cloudy day").empty();
  table_.set("corrections_entries_in_text_whole_words", matches);
}

}  // namespace tavrin
