/*
 * Checks a preferences store that keeps each domain as one JSON file in a folder. Handles opened
 * on the same domain and folder share their values, and a change normally goes to disk at once by
 * renaming a fresh file into place. A write batch delays that until its outermost end. Memory and
 * disk can differ after a failed write, so many checks look at both the handle and the file. Inode
 * numbers, file modes and folder listings show what really happened on disk.
 */
#include "platform/preferences.h"
#include "platform/standard_places.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>

#include "platform/preferences_write_batch.h"
#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::readFile;
using tavrin::testing::TempDir;
using tavrin::testing::writeFile;

class PreferencesTest : public ::testing::Test {
 protected:
  // Each call makes a new handle. Handles on the same domain see each other's changes, which
  // several tests rely on when they call open() again.
  Preferences open(const std::string& domain = "com.example.app") { return Preferences(domain, dir.path()); }

  std::vector<std::string> namesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before being compared with a
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Preferences and the test's own files go in this folder, away from the real settings.
  TempDir dir;
};

TEST_F(PreferencesTest, AbsentIsDistinctFromFalse) {
  auto prefs = open();
  EXPECT_TRUE(prefs.set("off", false));
  EXPECT_FALSE(prefs.object("absent").has_value());
  // A stored false is still a value, while an absent key gives none. boolForKey returns false for
  // both, so code that must tell them apart uses object, contains or storedBool.
  ASSERT_TRUE(prefs.object("off").has_value());
  EXPECT_TRUE(prefs.object("off")->is_boolean());
  EXPECT_FALSE(prefs.boolForKey("absent"));
  EXPECT_TRUE(prefs.boolOr("absent", true));   // default-on switches
  EXPECT_FALSE(prefs.boolOr("off", true));
  EXPECT_EQ(prefs.storedBool("off"), false);
  EXPECT_EQ(prefs.storedBool("absent"), std::nullopt);
  EXPECT_TRUE(prefs.remove("off"));
  EXPECT_FALSE(prefs.contains("off"));
  EXPECT_TRUE(prefs.set("gone", 1));
  EXPECT_TRUE(prefs.set("gone", nullptr));  // null removes
  EXPECT_FALSE(prefs.contains("gone"));
}

TEST_F(PreferencesTest, ValuesPersistExactlyAndPrivately) {
  // The largest int64 is not exact as a double and would round up to 2^63, so it shows whether
  // integers keep their kind through the file.
  const auto big = std::numeric_limits<std::int64_t>::max();
  {
    auto prefs = open();
    EXPECT_TRUE(prefs.set("limit", 120));
    EXPECT_TRUE(prefs.set("big", big));
    EXPECT_TRUE(prefs.set("when", 1772600767.25));
    EXPECT_TRUE(prefs.set("name", "Ann’s mic /dev/x"));
    EXPECT_TRUE(prefs.set("list", Json::array({"a", "b"})));
    EXPECT_TRUE(prefs.set("dict", Json::object({{"k", true}})));
  }
  // All handles are gone, so this reads the file again.
  auto prefs = open();
  EXPECT_EQ(prefs.storedInteger("limit"), 120);
  EXPECT_EQ(prefs.storedInteger("big"), big);
  EXPECT_EQ(prefs.storedNumber("when"), 1772600767.25);
  EXPECT_EQ(prefs.stringForKey("name"), "Ann’s mic /dev/x");
  EXPECT_EQ(prefs.stringArrayForKey("list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(prefs.dictionaryForKey("dict"), Json::object({{"k", true}}));
  EXPECT_EQ(prefs.filePath(), dir / "com.example.app.json");

  struct stat st {};
  ASSERT_EQ(::stat(prefs.filePath().c_str(), &st), 0);
  // Only the permission bits are compared: the owner may read and write, and nobody else has
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A leftover from the write-and-rename step would appear here as a second name.
  EXPECT_EQ(namesInFolder(), std::vector<std::string>{"com.example.app.json"});  // no temporary left
}

TEST_F(PreferencesTest, PlatformStyleConversions) {
  auto prefs = open();
  // Two families of getters are compared. The ForKey ones convert between kinds, while the stored
  // ones return nothing unless the value already has the right kind.
  prefs.set("yes", "YES");
  prefs.set("no", "no");
  prefs.set("numtext", "42");
  prefs.set("real", 3.9);
  prefs.set("flag", true);
  prefs.set("mixed", Json::array({"a", 1}));
  prefs.set("huge", 1e300);
  EXPECT_TRUE(prefs.boolForKey("yes"));
  EXPECT_FALSE(prefs.boolForKey("no"));
  EXPECT_TRUE(prefs.boolForKey("numtext"));
  EXPECT_TRUE(prefs.boolForKey("real"));
  EXPECT_EQ(prefs.integerForKey("numtext"), 42);
  // The fraction is dropped, not rounded: 3.9 becomes 3.
  EXPECT_EQ(prefs.integerForKey("real"), 3);
  EXPECT_EQ(prefs.integerForKey("flag"), 1);
  // A number beyond the int64 range is clamped to the nearest limit instead of overflowing.
  EXPECT_EQ(prefs.integerForKey("huge"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(prefs.integerForKey("absent"), 0);
  EXPECT_DOUBLE_EQ(prefs.doubleForKey("numtext"), 42.0);
  EXPECT_EQ(prefs.stringForKey("real"), "3.9");
  EXPECT_EQ(prefs.stringForKey("flag"), "1");
  EXPECT_EQ(prefs.stringForKey("mixed"), std::nullopt);
  // One element that is not text makes the whole array unavailable, rather than returning just the
  // text ones.
  EXPECT_EQ(prefs.stringArrayForKey("mixed"), std::nullopt);
  EXPECT_EQ(prefs.storedInteger("real"), std::nullopt);
  EXPECT_EQ(prefs.storedBool("yes"), std::nullopt);
  // JSON has no form for NaN, so the value is refused before it is kept. This differs from a
  // failed disk write, where the value stays in memory.
  EXPECT_FALSE(prefs.set("nan", std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(prefs.contains("nan"));
}

TEST_F(PreferencesTest, DomainsAreSeparateAndHandlesShareOne) {
  // The second domain name begins with the first one, so a mix-up by prefix would show as a leaked
  // key.
  auto standard = open("com.example.app");
  auto preview = open("com.example.app.settings-preview");
  auto again = open("com.example.app");
  standard.set("language", "ta");
  EXPECT_FALSE(preview.contains("language"));
  EXPECT_EQ(again.stringForKey("language"), "ta");

  preview.set("language", "en");
  EXPECT_EQ(Preferences::persistentDomain("com.example.app.settings-preview", dir.path()),
            Json::object({{"language", "en"}}));
  EXPECT_TRUE(Preferences::removePersistentDomain("com.example.app.settings-preview", dir.path()));
  // The preview handle was opened before the removal, so the shared values must be cleared along
  // with the file.
  EXPECT_FALSE(preview.contains("language"));
  EXPECT_FALSE(fs::exists(dir / "com.example.app.settings-preview.json"));
  // A removed domain gives no value at all, not an empty object.
  EXPECT_EQ(Preferences::persistentDomain("com.example.app.settings-preview", dir.path()), std::nullopt);
  EXPECT_EQ(standard.stringForKey("language"), "ta");

  EXPECT_TRUE(standard.wipe());
  // The wipe went through one handle and is checked through the other.
  EXPECT_FALSE(again.contains("language"));
  EXPECT_FALSE(fs::exists(dir / "com.example.app.json"));
}

TEST_F(PreferencesTest, RefusedFilesAreKeptAsideNotOverwritten) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  // The link target is valid JSON with a known key, so a load that followed the link would succeed
  // and expose secret.
  const fs::path outside = dir / "elsewhere.json";
  writeFile(outside, R"({"secret":1})");
  const Case cases[] = {
      {"malformed", [](const fs::path& p) { writeFile(p, "{not json"); }},
      {"not an object", [](const fs::path& p) { writeFile(p, "[1,2]"); }},
      {"symbolic link", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
      {"folder", [](const fs::path& p) { fs::create_directories(p); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Every case gets its own domain, d0 to d3, so no loaded values carry over from the one
    // before.
    std::string domain = "d" + std::to_string(n++);
    fs::path file = dir / (domain + ".json");
    c.make(file);
    auto prefs = open(domain);
    EXPECT_FALSE(prefs.contains("secret")) << c.name;
    EXPECT_FALSE(prefs.lastError().empty()) << c.name;
    // Refusing the old file must not block the store: the bad entry is moved away first, and then
    // this write succeeds.
    EXPECT_TRUE(prefs.set("fresh", true)) << c.name;
    // The refused file sits beside the new one under a time-stamped name.
    std::size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      // rfind with position 0 can only match at the start, so this is a prefix test that leaves
      // the time stamp open.
      if (entry.path().filename().string().rfind(domain + ".json.malformed-", 0) == 0) ++aside;
    }
    EXPECT_EQ(aside, 1u) << c.name;
    // The new file must be a regular one, not something written through the old link.
    EXPECT_FALSE(fs::is_symlink(file)) << c.name;
  }
  EXPECT_EQ(readFile(outside), R"({"secret":1})");  // nothing written through the link
  EXPECT_NE(readFile(dir / "d0.json").find("fresh"), std::string::npos);
}

TEST_F(PreferencesTest, AFifoAtTheDomainPathIsRefusedWithoutWaiting) {
  const fs::path file = dir / "fifo.json";
  // Opening a FIFO for reading normally blocks until a writer appears, which would freeze a
  // program that loads its settings this way.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  std::atomic<bool> loaded{false};
  std::atomic<bool> released{false};
  // Lets a load that waits for a writer go after five seconds, so a fault fails rather than hangs.
  std::thread watchdog([&] {
    // Fifty naps of 100 ms make up the five seconds. The loop leaves early once loaded is set, so
    // a passing run stays short.
    for (int i = 0; i < 50 && !loaded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (loaded) return;
    released = true;
    // With O_NONBLOCK this open fails at once if nobody is reading, so the watchdog cannot hang.
    // If a reader is waiting, opening and closing lets it go on and see the end of the file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  auto prefs = open("fifo");
  loaded = true;
  // The watchdog must be finished before released is read, and before the FIFO is replaced by a
  // regular file.
  watchdog.join();
  EXPECT_FALSE(released) << "the load waited for a writer";
  EXPECT_FALSE(prefs.lastError().empty());
  EXPECT_TRUE(prefs.set("fresh", true));
  EXPECT_NE(readFile(file).find("fresh"), std::string::npos);
}

TEST_F(PreferencesTest, FailedWriteKeepsTheValueAndReportsIt) {
  // A regular file stands where a folder is needed, so creating anything below it fails, whatever
  // rights the user has.
  writeFile(dir / "blocker", "x");
  Preferences prefs("com.example.app", dir / "blocker" / "Preferences");
  EXPECT_FALSE(prefs.set("k", 1));
  EXPECT_FALSE(prefs.lastError().empty());
  // The new value is kept although set returned false, so a false result means not saved, not
  // rejected.
  EXPECT_EQ(prefs.storedInteger("k"), 1);
  // Synchronizing tries the disk again and must still report the failure while the blocker is
  // there.
  EXPECT_FALSE(prefs.synchronize());
}

// A write that changes nothing leaves the file alone (each write renames a
// fresh file into place, so the inode tells); a change of kind is a change.
TEST_F(PreferencesTest, UnchangedWritesSkipTheDisk) {
  auto prefs = open();
  const auto inode = [&] {
    struct stat st {};
    // Zero stands for a missing file, so the lambda can be called before anything has been
    // written.
    return ::stat(prefs.filePath().c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  EXPECT_TRUE(prefs.remove("absent"));
  EXPECT_TRUE(namesInFolder().empty()) << "removing an absent key writes no file";
  ASSERT_TRUE(prefs.set("limit", 600));
  ASSERT_TRUE(prefs.set("list", Json::array({1, "a"})));
  const ino_t written = inode();
  EXPECT_TRUE(prefs.set("limit", 600));
  EXPECT_TRUE(prefs.set("list", Json::array({1, "a"})));
  EXPECT_TRUE(prefs.remove("absent"));
  EXPECT_EQ(inode(), written);
  EXPECT_TRUE(prefs.set("limit", 600.5));
  EXPECT_NE(inode(), written);
  EXPECT_NE(readFile(prefs.filePath()).find("600.5"), std::string::npos) << readFile(prefs.filePath());
  // The same text with another kind of number: readers see the kind last set.
  EXPECT_TRUE(prefs.set("list", Json::array({1, "a"})));
  EXPECT_TRUE(prefs.set("limit", 600));
  EXPECT_TRUE(prefs.set("limit", 600.0));
  // An equality by value would treat 600 and 600.0 as the same and skip the change, leaving the
  // integer kind in place.
  EXPECT_TRUE(prefs.object("limit")->is_number_float());

  // A handle opened on the written file starts in step with it.
  Preferences::removePersistentDomain("com.example.other", dir.path());
  // The text is written by hand with different spacing from the store's own. The unchanged inode
  // further down therefore shows that values are compared, not bytes.
  writeFile(dir / "com.example.other.json", "{\"k\": 1}");
  Preferences other("com.example.other", dir.path());
  struct stat before {};
  ASSERT_EQ(::stat((dir / "com.example.other.json").c_str(), &before), 0);
  EXPECT_TRUE(other.set("k", 1));
  struct stat after {};
  ASSERT_EQ(::stat((dir / "com.example.other.json").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // A real change must still reach the file, which rules out a handle that has simply stopped
  // writing.
  EXPECT_TRUE(other.set("k", 2));
  EXPECT_NE(readFile(dir / "com.example.other.json").find("2"), std::string::npos);
}

// After a failed write the same value goes to disk again once it can.
TEST_F(PreferencesTest, UnchangedWriteRetriesAfterAFailure) {
  writeFile(dir / "blocker", "x");
  Preferences prefs("com.example.app", dir / "blocker" / "Preferences");
  EXPECT_FALSE(prefs.set("k", 1));
  EXPECT_FALSE(prefs.set("k", 1)) << "an unchanged value is still written, and still fails";
  std::filesystem::remove(dir / "blocker");
  // The value equals the one in memory, so skipping unchanged values here would leave it off the
  // disk for good. The store has to remember that the last write failed.
  EXPECT_TRUE(prefs.set("k", 1)) << prefs.lastError();
  EXPECT_NE(readFile(dir / "blocker" / "Preferences" / "com.example.app.json").find("\"k\""), std::string::npos);
}

// A batch keeps every change in memory, seen by every handle, and writes the
// file once at its end; nested batches write at the outer end; a batch that
// changed nothing writes nothing; a failed final write reports false.
TEST_F(PreferencesTest, AWriteBatchWritesTheFileOnceAtItsEnd) {
  auto prefs = open();
  {
    PreferencesWriteBatch outer(prefs);
    EXPECT_TRUE(prefs.set("limit", 600));
    {
      // The inner batch is made from a different handle, so nesting has to be counted per domain
      // and not per handle.
      PreferencesWriteBatch inner(open());
      EXPECT_TRUE(open().set("style", "default"));
      EXPECT_TRUE(prefs.remove("absent"));
    }
    // The inner batch has already ended here, and it must not have written the changes made so
    // far.
    EXPECT_TRUE(namesInFolder().empty()) << "nothing written before the outer batch ends";
    EXPECT_EQ(open().stringForKey("style"), "default");
  }
  // Both changes, made through different handles, arrive in the one file when the outer batch goes
  // out of scope.
  EXPECT_EQ(namesInFolder(), std::vector<std::string>{"com.example.app.json"});
  const auto text = readFile(prefs.filePath());
  EXPECT_NE(text.find("\"limit\" : 600"), std::string::npos) << text;
  EXPECT_NE(text.find("\"style\" : \"default\""), std::string::npos) << text;

  struct stat before {};
  ASSERT_EQ(::stat(prefs.filePath().c_str(), &before), 0);
  {
    PreferencesWriteBatch unchanged(prefs);
    EXPECT_TRUE(prefs.set("limit", 600));
  }
  struct stat after {};
  ASSERT_EQ(::stat(prefs.filePath().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);

  writeFile(dir / "blocker", "x");
  Preferences blocked("com.example.app", dir / "blocker" / "Preferences");
  // This batch is ended by an explicit call because a destructor cannot return whether the write
  // worked.
  PreferencesWriteBatch failing(blocked);
  // Inside a batch, set returns true once the value is held in memory. The blocked folder is only
  // noticed at the end.
  EXPECT_TRUE(blocked.set("k", 1));
  EXPECT_FALSE(failing.end());
  EXPECT_FALSE(blocked.lastError().empty());
  EXPECT_EQ(blocked.storedInteger("k"), 1);
  // The second end has nothing left to do and returns true, which says nothing about the earlier
  // failed write.
  EXPECT_TRUE(failing.end()) << "a batch ends once";
}

TEST_F(PreferencesTest, CreatesMissingFoldersPrivately) {
  Preferences prefs("com.example.app", dir / "home" / ".config" / "tavrin");
  EXPECT_TRUE(prefs.set("k", 1)) << prefs.lastError();
  struct stat st {};
  // The check is on .config, a folder created on the way and not the last one, so the private mode
  // must apply to each missing level it passes through.
  ASSERT_EQ(::stat((dir / "home" / ".config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PreferencesTest, InvalidDomainNamesNeverTouchDisk) {
  // Joined to the folder, this name would point to a file in its parent. The value is still held
  // in memory, but set returns false and no file appears.
  Preferences prefs("../escape", dir.path());
  EXPECT_FALSE(prefs.set("k", 1));
  EXPECT_EQ(prefs.storedInteger("k"), 1);
  EXPECT_TRUE(namesInFolder().empty());
  EXPECT_FALSE(Preferences::removePersistentDomain("../escape", dir.path()));
}

TEST_F(PreferencesTest, ConcurrentWritersLoseNothing) {
  auto prefs = open();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run. It also keeps the key names of the four threads apart.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) prefs.set("k" + std::to_string(t) + "_" + std::to_string(i), i);
    });
  }
  for (auto& th : threads) th.join();
  // The file is parsed instead of asking the handle. Four threads with 25 keys each make 100, and
  // a write based on an older state that landed last would leave fewer.
  auto stored = parseJsonObject(readFile(prefs.filePath()));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 100u);
}

TEST(PreferencesDefaults, StandardDomainAndFolder) {
  // The default folder must agree with the standard places lookup, so the two cannot drift apart
  // unnoticed.
  EXPECT_EQ(Preferences::defaultFolder(), StandardPlaces::current().folder(StandardPlace::preferences));
  EXPECT_EQ(Preferences::defaultFolder().filename(), "tavrin");
  EXPECT_FALSE(Preferences::standardDomainName().empty());
}

}  // namespace
}  // namespace tavrin::platform
