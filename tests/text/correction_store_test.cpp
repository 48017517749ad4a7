/*
 * Checks the file of learned corrections: adding, merging, counting uses, cutting to 500 entries,
 * finding entries in a text, and coping with files that are damaged or written by other programs.
 * Most tests open a store in a subfolder of their own, often plant a file there, act through the
 * store, and then look at the listed entries or the raw JSON. Times are passed in as plain
 * numbers, so the order by age is fixed by the test and not by a clock. Phrases are matched by
 * their normalised form throughout, while the stored spelling is what comes back.
 */
#include "text/correction_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/private_local_file.h"
#include "platform/json.h"
#include "support/temp_dir.h"
#include "text_test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using tavrin::testing::CapturedLog;
using tavrin::testing::readFile;
using tavrin::testing::TempDir;
using tavrin::testing::writeFile;

// Keeps the order of list(), newest "added" first, so tests can compare order and content in one
// step.
std::vector<std::string> wrongs(const CorrectionStore& store) {
  std::vector<std::string> out;
  for (const auto& entry : store.list()) out.push_back(entry.wrong);
  return out;
}

// Sorted, because a directory iterator gives no fixed order. Comparing the whole folder also
// reveals temporary files left behind by a write.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& item : fs::directory_iterator(folder)) out.push_back(item.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class CorrectionStoreTest : public ::testing::Test {
 protected:
  // Calling this twice with the same name gives two stores on one file, which is how a test shows
  // that a change was written. The store gets a pointer to the fixture's log, so it must not
  // outlive the fixture.
  CorrectionStore make(const std::string& sub) { return CorrectionStore(folder / sub / "corrections.json", &captured.log()); }
  TempDir folder;
  CapturedLog captured;
};

TEST_F(CorrectionStoreTest, AddsListsNewestFirstAndRemoves) {
  CorrectionStore store = make("sub");
  EXPECT_TRUE(store.list().empty());
  EXPECT_TRUE(store.requestEntries().empty());
  EXPECT_TRUE(store.entries("anything").empty());
  // Removing from a store that has no file reports false and must not create the file, as the next
  // line confirms.
  EXPECT_FALSE(store.remove("cloud"));
  EXPECT_FALSE(fs::exists(store.url()));

  const auto first = store.add("cloud", "Claude", 1.0);
  ASSERT_TRUE(first);
  // A new entry starts with count 0, and its last use is set to the time of adding. Without that,
  // a new entry would look like the oldest one when the store is cut.
  EXPECT_EQ(*first, (CorrectionEntry{"cloud", "Claude", 0, 1.0, 1.0}));
  ASSERT_TRUE(store.add("docker file", "Dockerfile", 2.0));
  ASSERT_TRUE(store.add("kube", "Kubernetes", 3.0));
  CorrectionStore reread = make("sub");
  EXPECT_EQ(wrongs(reread), (std::vector<std::string>{"kube", "docker file", "cloud"}));

  // Removal goes by the normalised phrase, so "Cloud" takes out "cloud" and the second attempt
  // finds nothing.
  EXPECT_TRUE(store.remove("Cloud"));
  EXPECT_FALSE(store.remove("cloud"));
  EXPECT_EQ(wrongs(store), (std::vector<std::string>{"kube", "docker file"}));
  EXPECT_EQ(names(folder / "sub"), (std::vector<std::string>{"corrections.json"}));
}

TEST_F(CorrectionStoreTest, FileShapeIsSortedPrettyAndPrivate) {
  CorrectionStore store = make("atomic");
  ASSERT_TRUE(store.add("a/b", "Claude", 12.5));
  const std::string text = readFile(store.url());
  // Key order is checked by position in the raw text, because a parsed object need not keep the
  // order of the file.
  EXPECT_LT(text.find("\"entries\""), text.find("\"version\""));
  EXPECT_LT(text.find("\"added\""), text.find("\"count\""));
  EXPECT_LT(text.find("\"last_used\""), text.find("\"right\""));
  EXPECT_NE(text.find("a/b"), std::string::npos);  // "/" not escaped
  EXPECT_NE(text.find('\n'), std::string::npos);
  const auto root = platform::parseJsonObject(text);
  ASSERT_TRUE(root);
  EXPECT_EQ(platform::jsonInt(*root, "version"), 1);
  const Json& entry = (*root)["entries"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : entry.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"added", "count", "last_used", "right", "wrong"}));
  EXPECT_EQ(names(folder / "atomic"), (std::vector<std::string>{"corrections.json"}));
  // Read and write for the owner and nothing for others, since the file holds words the user
  // dictated.
  EXPECT_EQ(fs::status(store.url()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CorrectionStoreTest, SameWrongMergesAndKeepsCountAndUse) {
  CorrectionStore store = make("merge");
  ASSERT_TRUE(store.add("cloud", "Claude", 1.0));
  EXPECT_EQ(store.recordUse({"cloud"}, 2.0), 1);
  EXPECT_EQ(store.recordUse({"Cloud,"}, 3.0), 1);
  // Trimmed and normalised, this is the same phrase as "cloud", so the entry is replaced instead
  // of joined by a second one. The new spelling, right side and time of adding win, while count 2
  // and last use 3.0 carry over. The stored spelling keeps its full stop, as only the surrounding
  // spaces are cut.
  ASSERT_TRUE(store.add("  Cloud. ", "Claude Code", 4.0));
  EXPECT_EQ(store.list(), (std::vector<CorrectionEntry>{{"Cloud.", "Claude Code", 2, 4.0, 3.0}}));

  const auto request = store.requestEntries();
  ASSERT_EQ(request.size(), 1u);
  // A request carries the two phrases and the count, without the times.
  EXPECT_EQ(request[0], (Json{{"wrong", "Cloud."}, {"right", "Claude Code"}, {"count", 2}}));
  // The answer is the stored spelling "Cloud.", not the "Cloud," found in the text.
  EXPECT_EQ(store.entries("I said Cloud, ok"), (std::vector<std::string>{"Cloud."}));
  EXPECT_TRUE(store.entries("a cloudy day").empty());
  EXPECT_EQ(store.recordUse({}, 5.0), 0);
  // Punctuation alone normalises to nothing and so matches no entry.
  EXPECT_EQ(store.recordUse({"..."}, 5.0), 0);
}

TEST_F(CorrectionStoreTest, RefusesEmptyEqualAndLongPairs) {
  CorrectionStore store = make("nothing");
  const std::string long80(80, 'x');
  const std::string long81(81, 'x');
  struct Case {
    std::string wrong, right;
    bool stored;
  };
  // The sides are trimmed before their length is measured: the last row has 83 characters with its
  // white space and 80 without, and is stored. "x." against "." fails because the right side is
  // nothing but punctuation.
  const std::vector<Case> cases{{"same", "Same", false},       {"", "x", false},
                                {"x.", ".", false},            {"  ", "x", false},
                                {"a", long81, false},          {long81, "a", false},
                                {" \n" + long80 + "\t", "a", true}};
  for (const Case& c : cases) EXPECT_EQ(store.add(c.wrong, c.right, 1.0).has_value(), c.stored) << c.wrong;
  // One store served all the rows, so this also shows that no refused pair left an entry behind.
  EXPECT_EQ(wrongs(store), (std::vector<std::string>{long80}));
}

TEST_F(CorrectionStoreTest, CutTo500DropsLeastUsedThenOldest) {
  CorrectionStore store = make("cap");
  std::vector<Json> entries;
  for (int i = 0; i < 500; ++i) {
    // A full store in which nothing has been used, and a lower number means an older entry.
    entries.push_back(Json{{"wrong", "w" + std::to_string(i)}, {"right", "r" + std::to_string(i)}, {"count", 0},
                           {"added", i}, {"last_used", i}});
  }
  writeFile(store.url(), platform::dumpJson(Json{{"version", 1}, {"entries", entries}}));
  ASSERT_EQ(store.recordUse({"w0"}, 600.0), 1);
  // This is entry 501, so one has to go. "w0" now has count 1 and is kept in spite of its age;
  // among those with count 0, "w1" has the oldest last use and is dropped.
  ASSERT_TRUE(store.add("fresh", "Fresh Word", 700.0));
  auto list = wrongs(store);
  EXPECT_EQ(list.size(), 500u);
  EXPECT_NE(std::find(list.begin(), list.end(), "w0"), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), "fresh"), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), "w1"), list.end());

  // File order is kept: "w0" still first, "fresh" last.
  const auto root = platform::parseJsonObject(readFile(store.url()));
  ASSERT_TRUE(root);
  // Choosing what to drop ranks the entries, but that ranking must not reach the file, where the
  // original order stays.
  EXPECT_EQ((*root)["entries"].front()["wrong"], "w0");
  EXPECT_EQ((*root)["entries"].back()["wrong"], "fresh");
}

TEST_F(CorrectionStoreTest, CutAlsoTrimsAFileThatHeldTooMany) {
  CorrectionStore store = make("many");
  std::vector<Json> entries;
  for (int i = 0; i < 510; ++i) {
    // A higher count keeps an entry; entries without "last_used" rank by "added".
    entries.push_back(Json{{"wrong", "w" + std::to_string(i)}, {"right", "r"}, {"count", i < 5 ? 0 : 1}, {"added", i}});
  }
  writeFile(store.url(), platform::dumpJson(Json{{"version", 1}, {"entries", entries}}));
  // "w2" is already there, so the add merges and the total stays 510. Ten entries have to go: the
  // four others with count 0 and six of those with count 1. "w2" has count 0 too and would go with
  // them, were it not the entry just changed.
  ASSERT_TRUE(store.add("w2", "changed", 1000.0));  // the changed entry always stays
  const auto list = wrongs(store);
  EXPECT_EQ(list.size(), 500u);
  for (const char* gone : {"w0", "w1", "w3", "w4"}) EXPECT_EQ(std::find(list.begin(), list.end(), gone), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), "w2"), list.end());
}

TEST_F(CorrectionStoreTest, ForeignKeysAndIntegerTimesSurvive) {
  CorrectionStore store = make("python");
  writeFile(store.url(),
            R"({"version": 1, "entries": [{"wrong": "dockker", "right": "Docker", "count": 3, "added": 5, "last_used": 7, "note": "kept"}]})");
  // Whole-number times are read as floating-point values, 5 as 5.0.
  EXPECT_EQ(store.list(), (std::vector<CorrectionEntry>{{"dockker", "Docker", 3, 5.0, 7.0}}));
  ASSERT_EQ(store.recordUse({"dockker"}, 9.0), 1);
  ASSERT_TRUE(store.add("other", "Another", 10.0));
  // Together with the use and the add above, this makes three writes of the file, so the foreign
  // "note" key has to survive each of them.
  ASSERT_TRUE(store.remove("other"));
  EXPECT_EQ(store.list(), (std::vector<CorrectionEntry>{{"dockker", "Docker", 4, 5.0, 9.0}}));
  const auto root = platform::parseJsonObject(readFile(store.url()));
  ASSERT_TRUE(root);
  EXPECT_EQ((*root)["entries"][0]["note"], "kept");
}

TEST_F(CorrectionStoreTest, BareArrayIsReadAndBadElementsDropped) {
  CorrectionStore store = make("array");
  // The top level is a bare list with no "entries" key. Two elements are unusable: one has a
  // number as its wrong phrase, the other is a string instead of an object.
  writeFile(store.url(), R"([{"wrong":"a","right":"b","added":2},{"wrong":1,"right":"x"},"junk",{"wrong":"c","right":"d","added":2}])");
  EXPECT_EQ(wrongs(store), (std::vector<std::string>{"a", "c"}));  // equal "added": file order
  ASSERT_EQ(store.recordUse({"a"}, 3.0), 1);
  const auto root = platform::parseJsonObject(readFile(store.url()));
  ASSERT_TRUE(root);
  // The write turns the bare list into an object with "entries", and the two unusable elements do
  // not come back.
  EXPECT_EQ((*root)["entries"].size(), 2u);
}

TEST_F(CorrectionStoreTest, CountsReadAsTruncatedClampedIntegers) {
  CorrectionStore store = make("counts");
  // Counts can arrive in any JSON type. 1e300 is clamped to the largest 64-bit value, -5.7 is cut
  // towards zero to -5, the string "7" counts as 0, and true as 1. The falling "added" values make
  // the listed order equal the order in the file.
  writeFile(store.url(), R"({"entries":[
    {"wrong":"big","right":"B","count":1e300,"added":4},
    {"wrong":"neg","right":"N","count":-5.7,"added":3},
    {"wrong":"text","right":"T","count":"7","added":2},
    {"wrong":"flag","right":"F","count":true,"added":1,"last_used":"x"}]})");
  const auto list = store.list();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].count, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(list[1].count, -5);
  EXPECT_EQ(list[2].count, 0);
  EXPECT_EQ(list[3].count, 1);
  // A last use that is not a number reads as 0.
  EXPECT_EQ(list[3].lastUsed, 0.0);
  const auto request = store.requestEntries();
  ASSERT_EQ(request.size(), 4u);
  EXPECT_EQ(request[1]["count"], 0);  // negative sent as 0
  ASSERT_EQ(store.recordUse({"big"}, 9.0), 1);
  // One more use at the largest value stays there instead of overflowing. The entry is still
  // first, because the list goes by time of adding and not by last use.
  EXPECT_EQ(store.list()[0].count, std::numeric_limits<std::int64_t>::max());
}

TEST_F(CorrectionStoreTest, DamagedFileReadsEmptyThenLearnsAndIsKeptAside) {
  fs::create_directory(folder / "damaged");
  CorrectionStore store = make("damaged");
  writeFile(store.url(), "{not json");
  EXPECT_TRUE(store.list().empty());
  // Recording a use finds no entry in a damaged file, so there is nothing to write and the file
  // stays where it is.
  EXPECT_EQ(store.recordUse({"cloud"}, 1.0), 0);
  EXPECT_EQ(readFile(store.url()), "{not json");  // nothing written yet

  // The first real write moves the damaged file aside before a new one takes its place, so the old
  // bytes remain available.
  const auto learned = store.addLearned("I use cloud code", "I use Claude code", 2.0);
  ASSERT_EQ(learned.size(), 1u);
  EXPECT_EQ(learned[0].right, "Claude");
  // The result counts the entries found: "cloud" is one, and "nope" adds nothing.
  EXPECT_EQ(store.recordUse({"cloud", "nope"}, 3.0), 1);

  const auto files = names(folder / "damaged");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], "corrections.json");
  // rfind with position 0 tests whether the name starts with this text. The plain file name is a
  // prefix of the longer one, so it sorts first.
  EXPECT_EQ(files[1].rfind("corrections.json.unreadable-", 0), 0u);
  EXPECT_EQ(readFile(folder / "damaged" / files[1]), "{not json");
  EXPECT_NE(captured.text().find("corrections unreadable-kept"), std::string::npos);
}

// A take that finds the file broken says so once and keeps the file aside;
// a FIFO in its place is never waited on.
TEST_F(CorrectionStoreTest, ATakeLogsABrokenFileOnceWithItsReasonAndKeepsItAside) {
  // Each case plants one kind of unusable file and names the reason expected in the log. The FIFO
  // has no writer, so a plain blocking open for reading would hang the test. The too-large file is
  // one byte over the limit.
  const struct {
    const char* name;
    std::function<void(const fs::path&)> plant;
    const char* reason;
  } cases[] = {
      {"not-json", [](const fs::path& file) { writeFile(file, "{not json"); }, "not-json"},
      {"no-list", [](const fs::path& file) { writeFile(file, R"({"entries":7})"); }, "no-entry-list"},
      {"fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not-regular-file"},
      {"too-large", [](const fs::path& file) { writeFile(file, std::string(PrivateLocalFile::sizeLimit + 1, ' ')); },
       "too-large"},
  };
  for (const auto& c : cases) {
    fs::create_directory(folder / c.name);
    CorrectionStore store = make(c.name);
    c.plant(store.url());
    EXPECT_TRUE(store.requestEntries().empty()) << c.name;
    // By now the file has been moved aside, so the second call finds none; it must return empty
    // again without logging a second time.
    EXPECT_TRUE(store.requestEntries().empty()) << c.name;
    const auto files = names(folder / c.name);
    ASSERT_EQ(files.size(), 1u) << c.name;
    EXPECT_EQ(files[0].rfind("corrections.json.unreadable-", 0), 0u) << c.name;
    const std::string expected = std::string("corrections unreadable-kept file=corrections.json reason=") + c.reason +
                                 " kept_as=" + files[0];
    const std::string text = captured.text();
    EXPECT_NE(text.find(expected), std::string::npos) << c.name << "\n" << text;
    // The first and the last match are at the same place, so the line occurs exactly once. The log
    // gathers text over all the cases, but the reason in the line tells them apart.
    EXPECT_EQ(text.find(expected), text.rfind(expected)) << "once: " << c.name;
  }
}

TEST_F(CorrectionStoreTest, RequestEntriesSkipInvalidStoredPairs) {
  CorrectionStore store = make("long");
  // Only the first pair is usable, and it goes out trimmed. The second is the same phrase on both
  // sides once normalised, the third has no wrong phrase, and the right side of the fourth is only
  // punctuation. Such pairs can be in a file even though add would refuse them.
  writeFile(store.url(), R"J({"entries":[
    {"wrong":" a ","right":" b ","count":1,"added":5},
    {"wrong":"x","right":"X.","count":1,"added":4},
    {"wrong":"","right":"y","count":1,"added":3},
    {"wrong":"z","right":")" ,"count":1,"added":2}]})J");
  const auto request = store.requestEntries();
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0], (Json{{"wrong", "a"}, {"right", "b"}, {"count", 1}}));
  EXPECT_FALSE(store.add("a", std::string(81, 'x'), 1.0));
}

TEST_F(CorrectionStoreTest, EntriesInTextMatchWholeWordRuns) {
  CorrectionStore store = make("text");
  ASSERT_TRUE(store.add("docker file", "Dockerfile", 1.0));
  ASSERT_TRUE(store.add("cloud", "Claude", 2.0));
  EXPECT_EQ(store.entries("the Docker file."), (std::vector<std::string>{"docker file"}));
  // Matching goes word by word: "docker file" needs two neighbouring words that are each equal, so
  // neither the joined "dockerfile" nor "docker files" will do.
  EXPECT_TRUE(store.entries("dockerfile").empty());
  EXPECT_TRUE(store.entries("docker files").empty());
  // Case, brackets and doubled spaces vanish in normalising, so both phrases are found.
  EXPECT_EQ(store.entries("(CLOUD) docker  file"), (std::vector<std::string>{"cloud", "docker file"}));
}

TEST_F(CorrectionStoreTest, PreviewFileLivesInItsOwnTemporaryFolder) {
  const fs::path preview = makePreviewCorrectionsURL();
  EXPECT_EQ(preview.filename(), "corrections.json");
  EXPECT_EQ(preview.parent_path().filename().string().rfind("tavrin-corrections-", 0), 0u);
  // Each call to makePreviewCorrectionsURL gives a new path, so two previews do not share a file.
  EXPECT_NE(preview, makePreviewCorrectionsURL());
  // Equal addresses show that this function hands out one and the same path object, in contrast to
  // the one above.
  EXPECT_EQ(&previewCorrectionsURL(), &previewCorrectionsURL());
  EXPECT_EQ(previewCorrectionsURL().parent_path().parent_path(), fs::temp_directory_path());
  EXPECT_EQ(correctionsURL("/data"), fs::path("/data/corrections.json"));
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// In a full store each spelling of a wrong phrase finds its own entry and no
// other, the first time and again once its key is known.
TEST_F(CorrectionStoreTest, EachSpellingFindsItsOwnEntryInAFullStore) {
  CorrectionStore store = make("spellings");
  std::vector<Json> entries;
  // 495 plain entries and the five below make exactly 500, so the store is full but nothing has to
  // be cut.
  for (int i = 0; i < 495; ++i) {
    entries.push_back(Json{{"wrong", "w" + std::to_string(i)}, {"right", "r"}, {"count", 0}, {"added", i}});
  }
  // These phrases overlap on purpose: "Cloud" is a word of "cloud code" and the start of "Cloudy",
  // and "w1 w2" is made of two other entries. A loose match would raise the count of a neighbour.
  for (const char* wrong : {"Cloud", "cloud code", "caf\xC3\xA9", "Cloudy", "w1 w2"}) {
    entries.push_back(Json{{"wrong", wrong}, {"right", "right"}, {"count", 0}, {"added", 600}});
  }
  writeFile(store.url(), platform::dumpJson(Json{{"version", 1}, {"entries", entries}}));
  struct Case {
    const char* spelling;
    const char* stored;
  };
  // The spellings differ from the stored ones in case, punctuation, spacing or, for "café", in a
  // letter plus accent instead of a single scalar.
  const Case cases[] = {{"CLOUD.", "Cloud"},      {"  cloud,  Code ", "cloud code"}, {"cafe\xCC\x81", "caf\xC3\xA9"},
                        {"cloudy!", "Cloudy"},    {"W1  w2", "w1 w2"},               {"w1", "w1"},
                        {"w494", "w494"}};
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.spelling) + " round " + std::to_string(round));
      EXPECT_EQ(store.recordUse({c.spelling}, 700.0 + round), 1);
      const auto found = store.entries(std::string("so ") + c.spelling + " it");
      // Looks for the expected entry instead of comparing the whole list, because other entries
      // may rightly be there: "W1  w2" also contains the words "w1" and "w2".
      EXPECT_NE(std::find(found.begin(), found.end(), std::string(c.stored)), found.end());
    }
  }
  for (const CorrectionEntry& entry : store.list()) {
    const bool spelled = std::any_of(std::begin(cases), std::end(cases),
                                     [&](const Case& c) { return entry.wrong == c.stored; });
    // Two rounds give each spelled entry exactly 2 uses. Any other number means that a spelling
    // reached the wrong entry or missed its own.
    EXPECT_EQ(entry.count, spelled ? 2 : 0) << entry.wrong;
  }
  ASSERT_TRUE(store.add("cloud  CODE", "Claude Code", 800.0));
  EXPECT_EQ(store.list().size(), 500u);
  // The merge keeps count 2 and the last use from the second round, 700 + 1 = 701. Its new time of
  // adding, 800, moves the entry to the front.
  EXPECT_EQ(store.list().front(), (CorrectionEntry{"cloud  CODE", "Claude Code", 2, 800.0, 701.0}));
  EXPECT_TRUE(store.remove("cloud!"));
  // "cloud!" removed "Cloud" alone. The entries for "cloud  CODE" and "Cloudy" are still there,
  // but neither answers to "cloud".
  EXPECT_FALSE(store.remove("cloud"));
  EXPECT_EQ(store.list().size(), 499u);
}

// The cap check exactly as the built-in self-test runs it: 500 single adds.
TEST_F(CorrectionStoreTest, CapSequenceAsTheSelfTestRunsIt) {
  CorrectionStore store = make("cap-sequence");
  // Each entry goes through add, so its last use comes from the store itself instead of a prepared
  // file.
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(store.add("w" + std::to_string(i), "r" + std::to_string(i), static_cast<double>(i)));
  }
  ASSERT_EQ(store.recordUse({"w0"}, 600.0), 1);
  ASSERT_TRUE(store.add("fresh", "Fresh Word", 700.0));
  const auto list = wrongs(store);
  EXPECT_EQ(list.size(), 500u);
  EXPECT_NE(std::find(list.begin(), list.end(), "w0"), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), "fresh"), list.end());
  // "w0" was used once, which leaves "w1" as the oldest of the unused entries and the one to go
  // when "fresh" arrives.
  EXPECT_EQ(std::find(list.begin(), list.end(), "w1"), list.end());
}

}  // namespace
}  // namespace tavrin
