// Keeping a failed take: the compact 16 kHz copy in the store, the byte copy
// when conversion fails, the session-only fallback, the long-dictation paths,
// and never claiming a saved recording when there is no audio.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include "capture/failed_recordings.h"
#include "capture/recovery_store.h"
#include "controller/controller_fixture.h"
#include "foundation/errors.h"
#include "platform/audio/audio_file.h"
#include "support/result_checks.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// A float audio file of a sine tone.
void writeTone(const fs::path& path, double rate, std::uint32_t channels, std::int64_t frames) {
  auto format = platform::AudioFormat::make(platform::CommonFormat::float32, rate, channels, false);
  auto created = platform::AudioFileWriter::create(path, *format);
  // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
  // fails later on the missing file.
  ASSERT_TRUE(testing::succeeded(created));
  auto& writer = *created;
  platform::AudioBuffer buffer(*format, static_cast<std::uint32_t>(frames));
  // The buffer is made with room for the frames, and the length says how many of them count. With
  // zero frames the file gets a header and no sound, which one test below relies on.
  buffer.setFrameLength(static_cast<std::uint32_t>(frames));
  for (std::uint32_t c = 0; c < channels; ++c) {
    for (std::int64_t i = 0; i < frames; ++i) buffer.channel(c)[i] = 0.3F * std::sin(0.05F * static_cast<float>(i));
  }
  ASSERT_TRUE(testing::succeeded(writer->write(buffer)));
  // Closing brings the frame count in the header up to date, so a reader sees the full length.
  writer->close();
}

// Runs the keeping of failed takes against a real store in a temporary home. A test fills in
// `failedTake`, calls keep(), and then looks at the returned hint, the store's folders, the
// recovery state and the log.
class FailedTakeTest : public ControllerTest {
 protected:
  // The data folder is pointed into the temporary home, so the store lies there too. `failed` and
  // `root` are both worked out from the same paths, which keeps the tests looking where the code
  // writes.
  FailedTakeTest()
      : dictation(make({"tavrin"}, paths({{"VEMO_DICTATION_DATA", (home_.path() / "data").string()}}))),
        failed({dictation.diag, dictation.clock(), dictation.recovery, recoveredAudioRoot(dictation.paths.data()),
                [this] { return dictation.checks.testing; }}),
        root(recoveredAudioRoot(dictation.paths.data())) {
    take = home_.path() / "take";
    fs::create_directories(take);
  }

  // Lists what lies directly in the store. A store that was never made counts as empty, since
  // iterating over a missing folder would throw.
  std::vector<fs::path> storeFolders() const {
    std::vector<fs::path> folders;
    if (!fs::exists(root)) return folders;
    for (const auto& entry : fs::directory_iterator(root)) folders.push_back(entry.path());
    return folders;
  }

 public:  // table cases reach these from their lambdas
  // Keeps `failedTake` and answers the hint.
  std::string keep() {
    // The full result is held on to because the hint alone does not say whether the take's folder
    // was taken over.
    lastKept = failed.preserveFailedAudio(failedTake);
    return lastKept.hint;
  }
  // Replaces the state in place, because `failed` works on this same object. Only the preview root
  // is carried over.
  void forgetKept() { dictation.recovery = RecoveryState(dictation.recovery.previewRoot()); }

  // Declared before `failed`, whose construction reads it.
  Dictation& dictation;
  FailedRecordings failed;
  FailedTake failedTake;
  KeptRecording lastKept;
  fs::path root;
  fs::path take;
};

TEST_F(FailedTakeTest, ANormalTakeIsKeptAsACompactWAVBesideARecord) {
  // Three seconds of 48 kHz stereo become 3 * 16000 = 48000 mono frames. The length is compared
  // below with a margin of 32 frames for the resampler's edges.
  writeTone(take / "audio.caf", 48000, 2, 3 * 48000);
  failedTake.audioURL = take / "audio.caf";
  failedTake.directory = take;
  EXPECT_EQ(keep(), failed_hint::saved);
  EXPECT_EQ(root, home_.path() / "data" / "Recovered Recordings");
  const auto folders = storeFolders();
  ASSERT_EQ(folders.size(), 1U);
  // The folder's name must be a valid UUID, and only the owner may enter it; the audio inside is
  // likewise readable and writable by the owner alone.
  EXPECT_TRUE(platform::Uuid::isValid(folders[0].filename().string()));
  EXPECT_EQ(fs::status(folders[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  const fs::path kept = folders[0] / "audio.wav";
  EXPECT_EQ(dictation.recovery.lastSavedFailedAudio(), kept);
  // The take is in the store, so nothing may be left that counts as held for this run only.
  EXPECT_FALSE(dictation.recovery.sessionFailedAudio());

  auto opened = platform::AudioFileReader::open(kept);
  ASSERT_TRUE(testing::succeeded(opened));
  auto& reader = *opened;
  EXPECT_EQ(reader->processingFormat().sampleRate, 16000);
  EXPECT_EQ(reader->processingFormat().channelCount, 1U);
  EXPECT_NEAR(static_cast<double>(reader->length()), 48000, 32);
  const std::string bytes = readFile(kept);
  ASSERT_GE(bytes.size(), 44U);
  EXPECT_EQ(static_cast<int>(bytes[34]), 16);  // bits per sample
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The record has to name the file that is really there, and the store's own listing must then
  // find exactly this one recording.
  const auto record = RecoveryRecord::decode(readFile(folders[0] / recoveryRecordName));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, 1);
  EXPECT_EQ(record->filename, "audio.wav");
  EXPECT_FALSE(record->protectedOriginal);
  EXPECT_EQ(managedRecoveryRecords(root, clock_.wallNow(), log()).size(), 1U);
  EXPECT_EQ(linesWith("store=recovery format=wav").size(), 1U);
}

TEST_F(FailedTakeTest, AFailedConversionKeepsTheOriginalBytes) {
  writeTone(take / "audio.caf", 44100, 1, 4410);
  failedTake.audioURL = take / "audio.caf";
  // Writes part of a file before it throws, so the test also covers the clearing away of a
  // half-made copy.
  failed.setCompactWriter([](const fs::path&, const fs::path& to) -> std::int64_t {
    writeFile(to, "partial");
    throw textRulesError("Recovery audio conversion is unavailable for this format");
  });
  EXPECT_EQ(keep(), failed_hint::saved);
  const auto folders = storeFolders();
  ASSERT_EQ(folders.size(), 1U);
  EXPECT_FALSE(fs::exists(folders[0] / "audio.wav"));
  // The fallback is a byte-for-byte copy under the original extension, and the record has to name
  // that file and not the WAV that never came to be. The hint is the same as for a converted take.
  EXPECT_EQ(readFile(folders[0] / "audio.caf"), readFile(take / "audio.caf"));
  EXPECT_EQ(RecoveryRecord::decode(readFile(folders[0] / recoveryRecordName))->filename, "audio.caf");
}

// Three recordings fill the store, so the fourth pushes out the first and the count stays at
// three.
TEST_F(FailedTakeTest, AFullStoreMakesRoomByEvictingTheOldest) {
  std::vector<fs::path> older;
  for (int i = 0; i < 3; ++i) {
    writeTone(take / "audio.caf", 16000, 1, 1600);
    failedTake.audioURL = take / "audio.caf";
    ASSERT_EQ(keep(), failed_hint::saved);
    older.push_back(dictation.recovery.lastSavedFailedAudio()->parent_path());
    // Gives each recording a time of its own, so which one is oldest is not left to chance.
    clock_.advance(10);
  }
  // The same take is kept again without being rewritten, which works because keeping copies the
  // audio and leaves the source where it is.
  ASSERT_EQ(keep(), failed_hint::saved);
  EXPECT_FALSE(fs::exists(older[0]));
  EXPECT_TRUE(fs::exists(older[1]));
  EXPECT_EQ(storeFolders().size(), 3U);
  EXPECT_EQ(linesWith("reason=store-full").size(), 1U);
}

TEST_F(FailedTakeTest, WhenTheStoreCannotTakeItTheTakeStaysForThisRun) {
  writeTone(take / "audio.caf", 16000, 1, 1600);
  failedTake.audioURL = take / "audio.caf";
  fs::create_directories(root.parent_path());
  // A plain file at the store's path makes it impossible to create the folder, whatever rights the
  // test runs with.
  writeFile(root, "a file where the store should be");
  // The hint still says saved, because the audio does exist; it simply stays where it was
  // recorded. Both recovery paths therefore point at the take itself and not into the store.
  EXPECT_EQ(keep(), failed_hint::saved);
  EXPECT_EQ(dictation.recovery.sessionFailedAudio(), take / "audio.caf");
  EXPECT_EQ(dictation.recovery.lastSavedFailedAudio(), take / "audio.caf");
  EXPECT_EQ(linesWith("save-failed").size(), 1U);
  EXPECT_EQ(linesWith("id=session").size(), 1U);

  // A second failed take replaces the first; both stay on disk.
  const fs::path second = home_.path() / "take2" / "audio.caf";
  fs::create_directories(second.parent_path());
  writeTone(second, 16000, 1, 1600);
  failedTake.audioURL = second;
  EXPECT_EQ(keep(), failed_hint::saved);
  // There is room for one session recording, and the newest wins. Replacing it only changes what
  // is remembered and deletes no file.
  EXPECT_EQ(dictation.recovery.sessionFailedAudio(), second);
  EXPECT_TRUE(fs::exists(take / "audio.caf"));
}

// A link in place of the store: its target keeps its mode and content (an
// expired recording in it stays), nothing new lands there, and the take is
// kept session-only with a log line that says why.
TEST_F(FailedTakeTest, AStoreRootThatIsALinkIsRefusedAndTheTakeStaysForThisRun) {
  const fs::path target = home_.path() / "elsewhere";
  const fs::path old = target / "0F0E0D0C-0B0A-4908-8706-050403020100";
  fs::create_directories(old);
  // The folder has a UUID name, a proper record and an old date, so a cleanup that went through
  // the link would see it as an ordinary expired recording and remove it.
  writeFile(old / "recovery.json", RecoveryRecord{1, "2020-01-01T00:00:00Z", "audio.wav", std::nullopt}.encoded());
  writeFile(old / "audio.wav", "old");
  ::chmod(target.c_str(), 0755);
  fs::create_directories(root.parent_path());
  fs::create_symlink(target, root);
  writeTone(take / "audio.caf", 16000, 1, 1600);
  failedTake.audioURL = take / "audio.caf";

  EXPECT_EQ(keep(), failed_hint::saved);
  EXPECT_EQ(dictation.recovery.sessionFailedAudio(), take / "audio.caf");
  // Listing the store refuses the link as well, and by throwing, so a caller cannot mistake it for
  // an empty store.
  EXPECT_THROW(managedRecoveryRecords(root, dictation.clock().wallNow(), dictation.diag), DomainError);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The target was opened to 0755 beforehand, so tightening it to owner-only through the link
  // would show here.
  EXPECT_EQ(info.st_mode & 0777, 0755U) << "the link's target keeps its mode";
  std::vector<fs::path> inTarget;
  for (const auto& entry : fs::directory_iterator(target)) inTarget.push_back(entry.path());
  EXPECT_EQ(inTarget, std::vector<fs::path>{old}) << "nothing written, nothing expired behind the link";
  const auto refused = linesWith("save-failed");
  ASSERT_EQ(refused.size(), 1U);
  // The log has to give the cause, not just the fact that saving failed.
  EXPECT_NE(refused[0].find("not a real folder"), std::string::npos) << refused[0];
  EXPECT_EQ(linesWith("root-refused").size(), 1U);
}

// A header without frames holds nothing to try again: it is not kept, and
// nothing then stands in the way of quitting.
TEST_F(FailedTakeTest, ATakeWithoutFramesIsNotKeptAndNoFileMeansNoHint) {
  writeTone(take / "audio.caf", 16000, 1, 0);
  failedTake.audioURL = take / "audio.caf";
  // The file exists but holds no sound, so promising a saved recording would be false. No hint is
  // given, and neither the store nor the session remembers the take.
  EXPECT_EQ(keep(), failed_hint::none);
  EXPECT_TRUE(storeFolders().empty());
  EXPECT_FALSE(dictation.recovery.sessionFailedAudio());
  EXPECT_EQ(linesWith("reason=no-frames").size(), 1U);

  // A file never made (no input came) is not tried, so no save fails over it.
  failedTake.audioURL = take / "never-written.caf";
  EXPECT_EQ(keep(), failed_hint::none);
  EXPECT_FALSE(dictation.recovery.sessionFailedAudio());
  EXPECT_FALSE(dictation.recovery.lastSavedFailedAudio());
  EXPECT_TRUE(storeFolders().empty());
  EXPECT_TRUE(linesWith("save-failed").empty());
  // A missing file and a file without frames end the same way for the user, but the log tells them
  // apart.
  EXPECT_EQ(linesWith("reason=no-audio").size(), 1U);
}

// Quitting with no one to ask: the session-only recording goes into the store
// when it can, and otherwise stays on disk for the next start; either way it
// is no longer this run's to ask about.
TEST_F(FailedTakeTest, ASessionRecordingIsKeptAtAQuitWithNoOneToAsk) {
  // First part: with the store blocked, keep() leaves the recording held for the session, which is
  // the state a quit has to deal with.
  writeTone(take / "audio.caf", 16000, 1, 1600);
  failedTake.audioURL = take / "audio.caf";
  fs::create_directories(root.parent_path());
  writeFile(root, "a file where the store should be");
  ASSERT_EQ(keep(), failed_hint::saved);
  ASSERT_TRUE(dictation.recovery.sessionFailedAudio());

  // The store is still blocked, so the second attempt fails too. The session lets go of the
  // recording, but the file must survive.
  failed.keepSessionAtQuit();
  EXPECT_FALSE(dictation.recovery.sessionFailedAudio());
  EXPECT_TRUE(fs::exists(take / "audio.caf")) << "left for the next start";
  EXPECT_EQ(linesWith("quit-kept id=session store=next-start").size(), 1U);

  fs::remove(root);
  failedTake.audioURL = take / "audio.caf";
  // Marks the same take as session-only again, now that the store's path is free.
  ASSERT_EQ(dictation.recovery.keptForSession(take / "audio.caf"), std::nullopt);
  failed.keepSessionAtQuit();
  EXPECT_FALSE(dictation.recovery.sessionFailedAudio());
  // Once the store has its copy, the take's whole folder goes and not just the audio file,
  // although `failedTake.directory` was never set.
  EXPECT_FALSE(fs::exists(take)) << "the store has it now";
  ASSERT_EQ(storeFolders().size(), 1U);
  EXPECT_TRUE(fs::exists(storeFolders()[0] / "audio.wav"));
  EXPECT_EQ(linesWith("quit-kept id=session store=recovery").size(), 1U);
}

// Each row arranges one reason for not keeping a take that is otherwise good. A calibration take
// and a retry get hints of their own, while a synthetic check and a take with no audio path get
// none. In no row may the store or the last saved path change.
TEST_F(FailedTakeTest, TakesThatAreNotKeptGiveTheirOwnHint) {
  struct Case {
    const char* name;
    std::function<void(FailedTakeTest&)> arrange;
    const char* hint;
  };
  const std::vector<Case> cases = {
      {"synthetic check", [](auto& t) { t.dictation.checks.testing = true; }, failed_hint::none},
      {"no audio", [](auto& t) { t.failedTake.audioURL.reset(); }, failed_hint::none},
      {"calibration", [](auto& t) { t.failed.setCalibrationFolder(t.take); }, failed_hint::calibration},
      {"retry of a kept recording", [](auto& t) { t.dictation.recovery.startRetry(t.take / "x.wav"); },
       failed_hint::stillSaved},
  };
  writeTone(take / "audio.caf", 16000, 1, 1600);
  for (const auto& c : cases) {
    // The rows share one fixture, so whatever an earlier row arranged is undone before the next
    // one is set up.
    failedTake.audioURL = take / "audio.caf";
    failed.setCalibrationFolder(std::nullopt);
    dictation.checks.testing = false;
    dictation.recovery.endRetry();
    c.arrange(*this);
    EXPECT_EQ(keep(), c.hint) << c.name;
    EXPECT_TRUE(storeFolders().empty()) << c.name;
    EXPECT_FALSE(dictation.recovery.lastSavedFailedAudio()) << c.name;
  }
}

// A long dictation is already recorded inside the store, so it is not copied. A folder with the
// marker still needs the adopter: a path back means saved, an empty answer means nothing usable,
// and an exception or a missing adopter leaves the folder for the next start. A folder with a
// record and no marker counts as saved without the adopter, as long as its audio is there.
TEST_F(FailedTakeTest, ALongDictationIsAdoptedInPlace) {
  struct Case {
    const char* name;
    FailedRecordings::Adopter adopt;  // none: not wired
    bool marker;
    bool audio;
    const char* hint;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"adopted", [](const fs::path& folder, const fs::path&) { return std::optional(folder / "audio.wav"); }, true,
       true, failed_hint::saved, true},
      {"adoption fails",
       [](const fs::path&, const fs::path&) -> std::optional<fs::path> { throw textRulesError("bad header"); }, true,
       true, failed_hint::nextStart, false},
      {"adoption not wired", nullptr, true, true, failed_hint::nextStart, false},
      {"nothing usable", [](const fs::path&, const fs::path&) { return std::optional<fs::path>(); }, true, true,
       failed_hint::none, false},
      {"already recorded", nullptr, false, true, failed_hint::saved, true},
      {"recorded but the audio is gone", nullptr, false, false, failed_hint::none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the saved path from an earlier row would still be set and the check on `saved`
    // would pass or fail for the wrong reason.
    forgetKept();
    // Each row needs a new folder, since none of the outcomes removes the old one.
    const fs::path folder = root / platform::Uuid::random().string();
    fs::create_directories(folder);
    if (c.marker) writeFile(folder / longCaptureMarkerName, "{}");
    if (!c.marker) writeFile(folder / recoveryRecordName, R"({"version":1,"createdAt":"2026-01-01T00:00:00Z","filename":"audio.wav"})");
    if (c.audio) writeTone(folder / "audio.wav", 16000, 1, 1600);
    failedTake.audioURL = folder / "audio.wav";
    failedTake.directory = folder;
    failed.setAdopter(c.adopt);
    EXPECT_EQ(keep(), c.hint);
    EXPECT_TRUE(lastKept.folderTaken);  // the cleanup leaves the folder alone
    // Only an outcome that counts as saved may be offered as the last saved recording. One that
    // waits for the next start is still on disk but is not announced as saved.
    EXPECT_EQ(dictation.recovery.lastSavedFailedAudio().has_value(), c.saved);
    EXPECT_TRUE(fs::exists(folder));
  }
}

}  // namespace
}  // namespace tavrin::testing
