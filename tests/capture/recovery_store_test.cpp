// The recovery store on disk: which folders count as recordings, expiry,
// the count and size limits with their eviction order, and deletion that
// never leaves the store or follows a link.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

#include "capture/recovery_store.h"
#include "foundation/errors.h"
#include "platform/dates.h"
#include "platform/uuid.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t MiB = 1'048'576;

platform::WallTime at(double epochSeconds) { return platform::fromEpochSeconds(epochSeconds); }

// GoogleTest builds a new fixture object for each test, so no test sees another's recordings or
// log lines: the store root and the logs both sit under that object's own temporary folder.
class RecoveryStoreTest : public ::testing::Test {
 protected:
  // `root` and `log` are built from `temp`, which works because members are initialised in
  // declaration order and `temp` is declared before them. The root is created here, so a test that
  // needs a missing root has to name another path.
  RecoveryStoreTest() : root(temp / "Recovered Recordings"), log(temp / "logs") { fs::create_directories(root); }

  std::string record(std::int64_t version, double created, const std::string& filename) const {
    return RecoveryRecord{version, platform::formatIso8601Utc(created), filename, std::nullopt}.encoded();
  }

  // A recording folder with a record and a (sparse) audio file of `bytes`.
  fs::path recording(double created, std::int64_t bytes = 1000, const std::string& filename = "audio.wav",
                     std::int64_t version = 1) {
    // The folder name has to be a UUID, because the listing skips folders with other names.
    const fs::path folder = root / platform::Uuid::random().string();
    fs::create_directory(folder);
    writeFile(folder / recoveryRecordName, record(version, created, filename));
    writeFile(folder / filename, "");
    // Growing the empty file sets its length without writing data, so a 150 MiB recording takes
    // hardly any space where the file system keeps sparse files. The size limits go by this
    // length.
    fs::resize_file(folder / filename, static_cast<std::uintmax_t>(bytes));
    return folder;
  }

  // Listing is not read-only: it deletes expired recordings and logs them, so calling this can
  // change what is on disk. The paths are sorted so that comparisons don't depend on directory
  // order or on the random names.
  std::vector<fs::path> listed(double nowSeconds = now) {
    std::vector<fs::path> folders;
    for (const auto& entry : managedRecoveryRecords(root, at(nowSeconds), log)) folders.push_back(entry.folder);
    std::sort(folders.begin(), folders.end());
    return folders;
  }

  std::vector<std::string> logLines() {
    // The flush comes before the read so that lines logged just before are already in the file.
    log.flushSync();
    std::vector<std::string> lines;
    std::istringstream in(readFile(log.directory() / DiagnosticsLog::fileName));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static constexpr double now = 1'773'000'000;  // 2026-03-08
  TempDir temp;
  fs::path root;
  DiagnosticsLog log;
};

// Encoding has a fixed key order, no spaces, and leaves out `protectedOriginal` when it is unset.
// Decoding is looser about layout but strict about types: a missing or wrongly typed field gives
// an empty result, not an exception.
TEST_F(RecoveryStoreTest, RecordsEncodeCompactlyAndDecodeStrictly) {
  EXPECT_EQ(RecoveryRecord({1, "2026-03-04T05:06:07Z", "audio.wav", std::nullopt}).encoded(),
            R"({"version":1,"createdAt":"2026-03-04T05:06:07Z","filename":"audio.wav"})");
  EXPECT_EQ(RecoveryRecord({2, "2026-03-04T05:06:07Z", "audio.caf", true}).encoded(),
            R"({"version":2,"createdAt":"2026-03-04T05:06:07Z","filename":"audio.caf","protectedOriginal":true})");
  // Keys in another order and an unknown key are accepted. The date "x" passes too, since decoding
  // wants a string there and leaves parsing it to a later step.
  const auto reordered = RecoveryRecord::decode(R"({"filename":"audio.wav","extra":[1],"createdAt":"x","version":1})");
  ASSERT_TRUE(reordered);
  EXPECT_EQ(reordered->filename, "audio.wav");
  const char* unreadable[] = {
      R"({"createdAt":"x","filename":"audio.wav"})",
      R"({"version":"1","createdAt":"x","filename":"audio.wav"})",
      R"({"version":1.5,"createdAt":"x","filename":"audio.wav"})",
      R"({"version":1,"createdAt":5,"filename":"audio.wav"})",
      R"({"version":1,"createdAt":"x"})",
      R"({"version":1,"createdAt":"x","filename":"audio.wav","protectedOriginal":"yes"})",
      R"([1,2])",
      "not json",
  };
  for (const char* text : unreadable) EXPECT_FALSE(RecoveryRecord::decode(text)) << text;
}

TEST_F(RecoveryStoreTest, DatesReadWithAndWithoutFractions) {
  // The fraction is dropped, not rounded: .75 would round up to 1'772'600'001, but the text has to
  // match 1'772'600'000.
  EXPECT_EQ(formatRecoveryDate(at(1'772'600'000.75)), platform::formatIso8601Utc(1'772'600'000));
  const auto whole = parseRecoveryDate("2026-03-04T05:06:07Z");
  const auto fraction = parseRecoveryDate("2026-03-04T05:06:07.250Z");
  ASSERT_TRUE(whole && fraction);
  // A small tolerance is used because the difference of two large floating-point second counts
  // need not be exactly 0.25.
  EXPECT_NEAR(platform::toEpochSeconds(*fraction) - platform::toEpochSeconds(*whole), 0.25, 1e-3);
  EXPECT_FALSE(parseRecoveryDate("yesterday"));
}

TEST_F(RecoveryStoreTest, AMissingRootListsEmptyAndAFileRootThrows) {
  // A store that was never created counts as empty. A plain file in its place is an error, so the
  // caller can tell it from having no recordings.
  EXPECT_TRUE(managedRecoveryRecords(temp / "absent", at(now), log).empty());
  writeFile(temp / "file-root", "x");
  EXPECT_ANY_THROW(managedRecoveryRecords(temp / "file-root", at(now), log));
}

// Two valid recordings are mixed with a set of near misses, most of them spoiled in one respect.
// Skipping must not mean deleting: after the listing, everything that was passed over still has to
// be on disk.
TEST_F(RecoveryStoreTest, OnlyWellFormedRecordingsAreListedAndTheRestIsLeftOnDisk) {
  const fs::path good = recording(now - 60);
  const fs::path fraction = root / platform::Uuid::random().string();
  fs::create_directory(fraction);
  // This second valid form has a fractional date and a .caf name. The date is about 4.6 days
  // before `now`, inside the seven-day limit, so the recording is listed and not expired.
  writeFile(fraction / recoveryRecordName,
            R"({"version":1,"createdAt":"2026-03-04T05:06:07.250Z","filename":"audio.caf"})");
  writeFile(fraction / "audio.caf", "caf");
  // The link cases point into this folder. It holds a valid record and an audio file, so code that
  // followed a link would find a usable recording and the test would notice.
  const fs::path outside = temp / "outside";
  fs::create_directory(outside);
  writeFile(outside / recoveryRecordName, record(1, now - 60, "audio.wav"));
  writeFile(outside / "audio.wav", "x");

  struct Case {
    const char* name;
    // The folders are built when `make` is called, not when the table is set up. The lambdas
    // capture locals by reference and so must run inside this test.
    std::function<fs::path()> make;
  };
  const std::vector<Case> skipped = {
      {"not a UUID name",
       [&] {
         const fs::path folder = root / "holiday";
         fs::create_directory(folder);
         writeFile(folder / recoveryRecordName, record(1, now - 60, "audio.wav"));
         writeFile(folder / "audio.wav", "x");
         return folder;
       }},
      {"UUID-named link to a folder",
       [&] {
         const fs::path link = root / platform::Uuid::random().string();
         fs::create_directory_symlink(outside, link);
         return link;
       }},
      {"record one byte over 1 MiB",
       [&] {
         const fs::path folder = recording(now - 60);
         std::string big = record(1, now - 60, "audio.wav");
         // Trailing spaces leave the JSON itself valid, so the size, one byte past the limit, is
         // what rules the record out.
         big.resize(static_cast<std::size_t>(recoveryRecordLimitBytes + 1), ' ');
         writeFile(folder / recoveryRecordName, big);
         return folder;
       }},
      {"record is a link",
       [&] {
         const fs::path folder = recording(now - 60);
         fs::remove(folder / recoveryRecordName);
         fs::create_symlink(outside / recoveryRecordName, folder / recoveryRecordName);
         return folder;
       }},
      {"version 3", [&] { return recording(now - 60, 10, "audio.wav", 3); }},
      {"MP3 file name", [&] { return recording(now - 60, 10, "audio.mp3"); }},
      {"file name leaving the folder",
       [&] {
         const fs::path folder = recording(now - 60);
         writeFile(folder / recoveryRecordName, record(1, now - 60, "../outside/audio.wav"));
         return folder;
       }},
      {"audio missing",
       [&] {
         const fs::path folder = recording(now - 60);
         fs::remove(folder / "audio.wav");
         return folder;
       }},
      {"audio is a link",
       [&] {
         const fs::path folder = recording(now - 60);
         fs::remove(folder / "audio.wav");
         fs::create_symlink(outside / "audio.wav", folder / "audio.wav");
         return folder;
       }},
      {"created in the future", [&] { return recording(now + 3600); }},
      {"created years ago but unreadable date",
       [&] {
         const fs::path folder = recording(now - 60);
         // An unreadable date gives no age, so the recording can be neither listed nor expired. It
         // stays on disk like the other skipped ones.
         writeFile(folder / recoveryRecordName, R"({"version":1,"createdAt":"long ago","filename":"audio.wav"})");
         return folder;
       }},
      {"marker only (a long dictation still recording)",
       [&] {
         const fs::path folder = root / platform::Uuid::random().string();
         fs::create_directory(folder);
         // There is audio here but no record yet. The folder must survive the listing, or a
         // recording in progress would lose its file.
         writeFile(folder / "capturing.json", "{}");
         writeFile(folder / "audio.wav", "x");
         return folder;
       }},
  };
  std::vector<fs::path> made;
  // Made in table order, so `made[i]` belongs to `skipped[i]` in the check below.
  for (const auto& c : skipped) made.push_back(c.make());
  std::vector<fs::path> expected = {good, fraction};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed(), expected);
  for (std::size_t i = 0; i < skipped.size(); ++i) {
    // `symlink_status` looks at the link itself. Plain `exists` would follow it and report on the
    // target instead.
    EXPECT_TRUE(fs::exists(fs::symlink_status(made[i]))) << skipped[i].name;
  }
  EXPECT_TRUE(fs::exists(outside / "audio.wav"));
}

TEST_F(RecoveryStoreTest, RecordingsExpireAfterSevenDaysExactly) {
  // An age equal to the limit is still kept and one second more expires. The sizes 123 and 456
  // differ so that the log line can be tied to the right recording.
  const fs::path edge = recording(now - recoveryMaxAgeSeconds, 123);
  const fs::path old = recording(now - recoveryMaxAgeSeconds - 1, 456);
  EXPECT_EQ(listed(), std::vector<fs::path>{edge});
  EXPECT_FALSE(fs::exists(old));
  const auto lines = logLines();
  // This is an ASSERT because `lines.back()` below needs at least one line. It also shows that the
  // recording on the edge was not logged as expired.
  ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.find("expire") != std::string::npos; }),
            1);
  EXPECT_NE(lines.back().find("id=" + old.filename().string()), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find("bytes=456"), std::string::npos) << lines.back();
}

// `makeRoomInRecovery` counts the incoming recording along with the stored ones against both
// limits, three recordings and 192 MiB, and removes the oldest first until both hold.
TEST_F(RecoveryStoreTest, MakingRoomEvictsTheOldestUntilTheNewRecordingFits) {
  struct Existing {
    double age;
    std::int64_t bytes;
  };
  struct Case {
    const char* name;
    std::vector<Existing> existing;
    std::int64_t adding;
    std::vector<int> evicted;  // indices into existing
    const char* error;         // nullptr: fits
  };
  const std::vector<Case> cases = {
      {"three recordings: the oldest goes", {{300, MiB}, {100, MiB}, {200, MiB}}, MiB, {0}, nullptr},
      {"over 192 MiB: only the 100 MiB one goes", {{200, 100 * MiB}, {100, 50 * MiB}}, 60 * MiB, {0}, nullptr},
      {"fits as it is", {{200, 100 * MiB}, {100, 30 * MiB}}, 60 * MiB, {}, nullptr},
      {"exactly 64 MiB is accepted", {}, recoveryClipLimitBytes, {}, nullptr},
      {"one byte over 64 MiB is refused before anything goes", {{300, MiB}, {200, MiB}, {100, MiB}},
       recoveryClipLimitBytes + 1, {}, "Recording exceeds the 64 MiB Recovery limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so the store is emptied first. Leftovers would count towards
    // the limits.
    fs::remove_all(root);
    fs::create_directories(root);
    std::vector<fs::path> folders;
    for (const auto& e : c.existing) folders.push_back(recording(now - e.age, e.bytes));
    // This path lies outside the store, so none of the stored recordings is protected from
    // eviction.
    const fs::path keeping = temp / "take" / "audio.wav";
    if (c.error) {
      try {
        makeRoomInRecovery(root, c.adding, keeping, at(now), log);
        ADD_FAILURE() << "no error";
      } catch (const DomainError& error) {
        EXPECT_EQ(error.localizedDescription(), c.error);
        EXPECT_EQ(error.domain(), kTextRulesErrorDomain);
      }
    } else {
      makeRoomInRecovery(root, c.adding, keeping, at(now), log);
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const bool gone = std::find(c.evicted.begin(), c.evicted.end(), static_cast<int>(i)) != c.evicted.end();
      EXPECT_EQ(fs::exists(folders[i]), !gone) << "recording " << i;
    }
  }
}

// Passing an audio path protects the folder that holds it. Here 150 + 60 is 210 MiB and the
// protected folder is the sole candidate, so no room can be made and the call throws.
TEST_F(RecoveryStoreTest, TheKeptFolderIsNeverEvictedEvenWhenTheStoreStaysFull) {
  const fs::path kept = recording(now - 500, 150 * MiB);
  try {
    makeRoomInRecovery(root, 60 * MiB, kept / "audio.wav", at(now), log);
    ADD_FAILURE() << "no error";
  } catch (const DomainError& error) {
    EXPECT_EQ(error.localizedDescription(), "Recovery store is full (3 recordings / 192 MiB)");
  }
  EXPECT_TRUE(fs::exists(kept / "audio.wav"));
}

TEST_F(RecoveryStoreTest, EqualRecordTimesEvictInFolderCreationOrder) {
  struct statx info {};
  // A successful `statx` may still lack the creation time. The mask says whether the file system
  // filled it in, and without it there is nothing to break the tie with.
  if (::statx(AT_FDCWD, root.c_str(), 0, STATX_BTIME, &info) != 0 || (info.stx_mask & STATX_BTIME) == 0) {
    GTEST_SKIP() << "the file system keeps no creation dates";
  }
  // Made in this order; their names sort the other way round half of the time.
  const fs::path first = recording(now - 100);
  const fs::path second = recording(now - 100);
  const fs::path third = recording(now - 100);
  // Three stored plus this one is four, so exactly one goes. The records carry the same time,
  // which leaves the folders' creation times to decide.
  makeRoomInRecovery(root, 10, temp / "take" / "audio.wav", at(now), log);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_TRUE(fs::exists(third));
}

// A folder can be removed only if it is a real directory with a UUID name directly under the root.
// The refused paths break these conditions in different ways, and the later checks show that
// nothing was deleted before the throw.
TEST_F(RecoveryStoreTest, RemovalRefusesAnythingButARecordingFolderOfTheRoot) {
  const fs::path outside = temp / "precious";
  fs::create_directory(outside);
  writeFile(outside / "keep.txt", "mine");
  // The parent is itself a UUID folder of the root, so the names are in order at both levels and
  // only the depth is wrong.
  const fs::path nested = root / platform::Uuid::random().string() / platform::Uuid::random().string();
  fs::create_directories(nested);
  const fs::path named = root / "Documents";
  fs::create_directory(named);
  const fs::path link = root / platform::Uuid::random().string();
  fs::create_directory_symlink(outside, link);

  const std::pair<const char*, fs::path> refused[] = {
      {"the root itself", root},
      {"a folder with another name", named},
      {"a UUID folder one level deeper", nested},
      {"a UUID-named link", link},
      {"a path that climbs out", root / ".." / "precious"},
      {"a UUID folder elsewhere", temp / platform::Uuid::random().string()},
  };
  for (const auto& [name, path] : refused) {
    EXPECT_ANY_THROW(removeRecordingFolder(root, path)) << name;
  }
  EXPECT_TRUE(fs::exists(nested));
  EXPECT_TRUE(fs::exists(named));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(outside / "keep.txt"), "mine");
}

// Deletion goes down into real subfolders, shown by `sub/subsub`, but unlinks a symbolic link as
// an entry. Following `linked-folder` would destroy the file under `outside`.
TEST_F(RecoveryStoreTest, RemovalDeletesLinksInsideAFolderNotWhatTheyPointTo) {
  const fs::path outside = temp / "precious";
  fs::create_directories(outside / "deep");
  writeFile(outside / "deep" / "keep.txt", "mine");
  const fs::path folder = recording(now - 10);
  fs::create_directory_symlink(outside, folder / "linked-folder");
  fs::create_symlink(outside / "deep" / "keep.txt", folder / "linked-file");
  fs::create_directories(folder / "sub" / "subsub");
  writeFile(folder / "sub" / "subsub" / "x", "x");
  removeRecordingFolder(root, folder);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(readFile(outside / "deep" / "keep.txt"), "mine");
}

// The caller passes the audio path and the whole folder around it is deleted, so the name is
// checked first. The record file or an unsupported extension must not lead to a deletion.
TEST_F(RecoveryStoreTest, DiscardReChecksTheAudioName) {
  const fs::path folder = recording(now - 10);
  const std::pair<const char*, fs::path> refused[] = {
      {"the record", folder / recoveryRecordName},
      {"an MP3", folder / "audio.mp3"},
      {"a name that climbs out", folder / ".." / "audio.wav"},
  };
  for (const auto& [name, path] : refused) EXPECT_ANY_THROW(discardStoredRecording(root, path)) << name;
  EXPECT_TRUE(fs::exists(folder));
  writeFile(folder / recoveryRecordName, record(1, now - 10, "../../audio.wav"));
  // A recorded name with path parts yields no audio path, even though the folder and its real
  // audio file exist.
  EXPECT_FALSE(recordedAudio(root, folder));
  writeFile(folder / recoveryRecordName, record(1, now - 10, "audio.wav"));
  EXPECT_EQ(recordedAudio(root, folder), folder / "audio.wav");
  discardStoredRecording(root, folder / "audio.wav");
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RecoveryStoreTest, TheResolvedListKeepsOnlyExistingFilesInOrder) {
  platform::Preferences preferences("com.test.recovery", temp / "prefs");
  const fs::path a = recording(now) / "audio.wav";
  const fs::path b = recording(now) / "audio.wav";
  // The list goes in unsorted and with one path that doesn't exist. The setter drops the missing
  // file and stores the rest sorted by key, so input order has no effect.
  setResolvedRecoveryAudio(preferences, {recoveryKey(b), recoveryKey(a), (temp / "gone.wav").string()});
  const auto stored = preferences.stringArrayForKey(resolvedRecoveryAudioKey);
  ASSERT_TRUE(stored);
  auto sorted = std::vector<std::string>{recoveryKey(a), recoveryKey(b)};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(*stored, sorted);
  fs::remove_all(a.parent_path());
  fs::remove_all(b.parent_path());
  // With both files gone nothing is left to keep, and the preference is removed altogether instead
  // of staying behind as an empty array.
  pruneResolvedRecoveryAudio(preferences);
  EXPECT_FALSE(preferences.contains(resolvedRecoveryAudioKey));
  // A stored value of the wrong type, numbers here, reads as an empty list and not as an error.
  preferences.set(resolvedRecoveryAudioKey, platform::Json::array({1, 2}));
  EXPECT_TRUE(resolvedRecoveryAudio(preferences).empty());
}

}  // namespace
}  // namespace tavrin::testing
