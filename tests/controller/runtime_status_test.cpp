// The heartbeat's status document: its fixed keys in sorted order, a private
// file replaced every beat, and retention pruning only while nothing runs.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "controller/runtime_status.h"
#include "controller/take_fixture.h"
#include "text/local_history.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

class RuntimeStatusTest : public TakeTest {
 protected:
  // Runs one heartbeat and reads the result back from disk, so the assertions judge the written
  // file rather than state in memory. Parsing is told not to throw: malformed text gives a
  // discarded value, which fails the object check and prints the raw text.
  platform::Json beat() {
    dictation().heartbeat();
    const std::string text = readFile(dictation().runtimeStatusFile());
    const auto document = platform::Json::parse(text, nullptr, false);
    EXPECT_TRUE(document.is_object()) << text;
    return document;
  }
};

TEST_F(RuntimeStatusTest, EveryBeatRewritesAPrivateDocumentOfSixtyEightSortedKeys) {
  build();
  // The folder must exist before the first beat, because a heartbeat without it writes no file.
  fs::create_directories(dictation().paths.data());
  const auto first = beat();
  ASSERT_EQ(first.size(), 68U);
  std::vector<std::string> keys;
  for (const auto& item : first.items()) keys.push_back(item.key());
  // The comparison is by byte value, so a new key has to be placed in that order, and the count of
  // 68 raised with it.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front(), "accessibilityTrusted");
  EXPECT_EQ(keys.back(), "workerWarmupSeconds");
  struct stat info {};
  ASSERT_EQ(::stat(dictation().runtimeStatusFile().c_str(), &info), 0);
  // The mask keeps the nine permission bits and drops the file type. 0600 lets the owner read and
  // write and gives group and others nothing.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  EXPECT_EQ(first["status"], "Ready");
  EXPECT_EQ(first["recording"], false);
  EXPECT_EQ(first["memoryState"], "unloaded") << "a line sink is no worker process";

  dictation().toggle();
  run(0.5);
  const auto second = beat();
  EXPECT_EQ(second["recording"], true);
  EXPECT_EQ(second["memoryState"], "recording");
  EXPECT_GT(second["inputPeak"].get<double>(), 0.1);
  // No temporary file is left beside the document.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dictation().paths.data())) {
    // The comparison adds 1 for a name containing "runtime-status" and 0 otherwise. A leftover
    // temporary with that text in its name would make the sum 2.
    files += entry.path().filename().string().find("runtime-status") != std::string::npos;
  }
  EXPECT_EQ(files, 1U);
}

TEST_F(RuntimeStatusTest, AMissingDataFolderWritesNothingAndFailsNothing) {
  build();
  fs::remove_all(dictation().paths.data());
  dictation().heartbeat();
  EXPECT_FALSE(fs::exists(dictation().runtimeStatusFile()));
}

TEST_F(RuntimeStatusTest, RetentionIsPrunedAboutHourlyAndNeverDuringATake) {
  build();
  int prunes = 0;
  dictation().services.retention.pruneLocalRetention = [&prunes] { ++prunes; };
  dictation().pruneLocalRetention();  // the launch's pruning
  // The clock stands exactly 3600 seconds after the launch's pruning, and the limit is strict, so
  // this beat prunes nothing. Ten seconds later 3610 is past the limit, but a take is running.
  // After the cancel the clock has not moved, and the same 3610 now prunes.
  clock_.advance(3600);
  dictation().heartbeat();
  EXPECT_EQ(prunes, 1) << "exactly an hour is not more than an hour";
  dictation().toggle();
  clock_.advance(10);
  dictation().heartbeat();
  EXPECT_EQ(prunes, 1) << "never during a take";
  dictation().cancel();
  dictation().heartbeat();
  EXPECT_EQ(prunes, 2) << "on the first idle beat afterwards";
}

// The assembled application's pruning drops a week-old history entry and keeps a fresh one.
TEST_F(RuntimeStatusTest, TheLaunchPruningDropsExpiredHistory) {
  build();
  const double now = std::chrono::duration<double>(clock_.wallNow().time_since_epoch()).count();
  LocalHistoryDocument old, fresh;
  // Eight days is 691,200 seconds, one day past the week; the fresh entry is a minute old. Both
  // times derive from the fixture's clock.
  old.append("old words", "old words", "en", now - 8 * 86400);
  fresh.append("fresh words", "fresh words", "en", now - 60);
  // The fresh entry is moved into the old document so that a single file holds both and pruning
  // has to choose between them.
  old.entries.push_back(fresh.entries.front());
  fs::create_directories(dictation().historyURL().parent_path());
  writeFile(dictation().historyURL(), old.encode());
  dictation().pruneLocalRetention();
  const auto kept = readLocalHistory(dictation().historyURL());
  ASSERT_EQ(kept.entries.size(), 1U);
  EXPECT_EQ(kept.entries.front().text, "fresh words");
}

TEST(RuntimeStatusKeysTest, ProvidersReplaceValuesButAddNoKeys) {
  RuntimeStatus status;
  EXPECT_TRUE(status.provide("indicatorVisible", [] { return platform::Json(true); }));
  // An unknown key is refused through the return value, and the document keeps its size.
  EXPECT_FALSE(status.provide("somethingElse", [] { return platform::Json(1); }));
  const auto document = status.document();
  EXPECT_EQ(document.size(), RuntimeStatus::keys().size());
  EXPECT_EQ(document["indicatorVisible"], true);
  EXPECT_FALSE(document.contains("somethingElse"));
  // A key without a provider keeps its default, here an empty frame written as text.
  EXPECT_EQ(document["indicatorFrame"], "{{0, 0}, {0, 0}}");
}

TEST(RuntimeStatusKeysTest, IndicatorPreferencesReadAsTheIndicatorReadsThem) {
  struct Case {
    std::optional<std::string> stored;
    std::string kind;
  };
  // Matching is exact: a capital letter or a leading space falls back to "top", as does an absent
  // value. After "custom:" one number is too few, while three parts still count as custom even
  // when the first is not a number.
  for (const Case& c : {Case{std::nullopt, "top"}, Case{"bottom", "bottom"}, Case{"Bottom", "top"},
                        Case{"custom:0.2,0.7", "custom"}, Case{"custom:0.2", "top"}, Case{"custom:a,0.1,0.3", "custom"},
                        Case{" bottom", "top"}}) {
    EXPECT_EQ(indicatorPositionKind(c.stored), c.kind) << c.stored.value_or("(absent)");
  }
  EXPECT_EQ(indicatorDimensions(indicatorSizeName(std::string("expanded"))), platform::Json::array({139, 38}));
  // An unknown size name falls back to 96 by 26 instead of failing.
  EXPECT_EQ(indicatorDimensions(indicatorSizeName(std::string("huge"))), platform::Json::array({96, 26}));
}

}  // namespace
}  // namespace tavrin::testing
