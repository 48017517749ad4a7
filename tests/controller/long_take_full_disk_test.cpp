// Long dictation (the shipped setting) on a full disk, through the
// application's own road: the recovery store lies on a real small file system
// (SmallDisk), full before the take, filled by it, or with the temporary
// folder on it too so no room is left anywhere. The take records where there
// is room and the words are typed; where nothing has room, the end of the
// take waits in memory until the disk has room again, the status says so and
// never "saved" before it is, and quitting first logs what was lost; the
// user's stop tap always ends the take, never starts a new one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "capture/failed_recordings.h"
#include "controller/take_fixture.h"
#include "support/small_disk.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using platform::Json;

constexpr std::size_t kDiskBytes = 256 * 1024;

class LongTakeFullDiskTest : public TakeTest {
 protected:
  void SetUp() override { rerunForSmallDisk(ranElsewhere_); }

  void TearDown() override {
    assembly_.reset();
    disk_.reset();
  }

  // The data folder (and so the recovery store) on a small disk.
  void mountDisk(std::size_t inodes = 0) {
    std::string problem;
    disk_ = SmallDisk::mount(home_ / "data", kDiskBytes, problem, inodes);
    ASSERT_NE(disk_, nullptr) << problem;
  }

  // Long dictation as shipped; takes that are not long record into `temporary`.
  void buildLong(const fs::path& temporary) {
    auto environment = installedEngine();
    environment["VEMO_DICTATION_SUPPORTS_MODE"] = "true";
    environment["VEMO_DICTATION_SUPPORTS_LEGACY_PROFILES"] = "false";
    fs::create_directories(temporary);
    system_.waitForNotifications();
    Dictation& d = make({"tavrin"}, paths(environment));
    AssemblyOptions options;
    options.temporaryRoot = temporary;
    assembly_ = assembleApplication(d, platform::Keyboard::shared(), options);
    controller_ = &d;
    capture_ = &assembly_->capture();
    failed_ = &assembly_->failedRecordings();
    engine_ = &assembly_->engine();
    session_ = &assembly_->session();
    engine_->useLineSink(
        [this](const Json& line) {
          sent_.push_back(line);
          return true;
        },
        home_ / "worker");
  }

  void tap() {
    dictation().take.setActivationSource("primary");
    dictation().toggle();
  }

  // The headline and hint the status line shows now.
  std::string status() { return dictation().statusLine.headline + " — " + dictation().statusLine.hint; }

  // The final piece sent to the worker: its audio, whole frames of 16-bit PCM after the header.
  std::vector<std::int16_t> finalPieceSamples() {
    std::vector<std::int16_t> samples;
    if (sent_.empty()) return samples;
    const std::string bytes = readFile(sent_.back()["path"].get<std::string>());
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
      samples.push_back(std::int16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8));
    }
    return samples;
  }

  // The largest step off the microphone's 300 Hz tone: a sample lost or
  // doubled anywhere breaks x[n+1] = 2 cos(w) x[n] - x[n-1].
  static double largestBreak(const std::vector<std::int16_t>& samples) {
    const double twoCos = 2 * std::cos(2 * 3.14159265358979 * 300 / 16000);
    double largest = 0;
    for (std::size_t n = 1; n + 1 < samples.size(); ++n) {
      largest = std::max(largest, std::fabs(samples[n + 1] - twoCos * samples[n] + samples[n - 1]));
    }
    return largest;
  }

  std::size_t recordingStarts() { return linesWith("recording start ").size(); }

  // Long dictation with the store and the temporary folder on one full disk.
  void fullEverywhere() {
    mountDisk();
    fs::create_directories(home_ / "data" / "tmp");
    disk_->fill(0);
    buildLong(home_ / "data" / "tmp");
  }

  // Take folders left in the temporary folder on the small disk.
  std::size_t temporaryTakeFolders() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(home_ / "data" / "tmp")) {
      if (entry.path().filename().string().rfind("vemo-recording-", 0) == 0) ++count;
    }
    return count;
  }

  // The largest audio file the store holds, in frames after the header.
  std::int64_t keptFrames() {
    std::int64_t kept = 0;
    if (!fs::exists(failed_->root())) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(failed_->root())) {
      if (entry.path().filename() == "audio.wav") kept = std::max(kept, std::int64_t(fs::file_size(entry.path())));
    }
    return kept > 44 ? (kept - 44) / 2 : 0;
  }

  // With no room anywhere: a 3 s take runs to the user's stop, says how much
  // of it is only in memory and claims nothing saved; once the disk has room
  // the whole take is kept for a later try, and the status says so.
  void expectTheTakeWaitsForRoomAndIsKeptWhole() {
    tap();
    ASSERT_TRUE(dictation().recording()) << status();
    run(3.0);
    EXPECT_TRUE(dictation().recording()) << "a full disk ended the take before the user did";
    EXPECT_EQ(dictation().statusLine.headline, "The disk is full") << status();
    EXPECT_NE(dictation().statusLine.hint.find("to stop and type"), std::string::npos) << status();

    tap();
    EXPECT_FALSE(dictation().recording());
    EXPECT_EQ(recordingStarts(), 1U) << "the stop tap started a new take";
    EXPECT_EQ(dictation().statusLine.headline, "Couldn't record that");
    EXPECT_EQ(dictation().statusLine.hint.rfind("The disk is full · ", 0), 0U) << status();
    EXPECT_NE(dictation().statusLine.hint.find(" s of your recording wait in memory: free up space to keep them"),
              std::string::npos)
        << status();
    EXPECT_EQ(dictation().statusLine.hint.find("saved"), std::string::npos) << status();
    EXPECT_EQ(dictation().statusLine.hint.find("microphone"), std::string::npos) << status();
    EXPECT_FALSE(dictation().statusLine.action.has_value());
    EXPECT_TRUE(sent_.empty());
    run(2.0);
    EXPECT_EQ(dictation().statusLine.hint.find("saved"), std::string::npos) << "saved with no room: " << status();

    disk_->unfill();
    run(1.5);
    EXPECT_EQ(dictation().statusLine.hint, "Your recording is saved. Click to try again") << status();
    EXPECT_EQ(dictation().statusLine.action, std::optional<std::string>("manageFailedAudio"));
    EXPECT_EQ(linesWith("room-returned").size(), 1U);
    EXPECT_NEAR(double(keptFrames()), 48000, 1100) << "the recording was not kept whole";
    EXPECT_EQ(temporaryTakeFolders(), 0U) << "the take's folder outlived the kept copy";
  }

  bool ranElsewhere_ = false;
  std::unique_ptr<SmallDisk> disk_;
};

// Full before the take: the store takes no folder, so the take records where
// an ordinary take does, and every word spoken is typed.
TEST_F(LongTakeFullDiskTest, FullBeforeTheTakeItRecordsInTheTemporaryFolderAndTypes) {
  if (ranElsewhere_) return;
  mountDisk();
  disk_->fill(0);
  buildLong(home_ / "tmp");
  tap();
  ASSERT_TRUE(dictation().recording()) << status();
  EXPECT_EQ(dictation().statusLine.headline, "Listening…");
  ASSERT_TRUE(capture_->audioURL());
  EXPECT_EQ(capture_->audioURL()->parent_path().parent_path(), home_ / "tmp");
  EXPECT_EQ(linesWith("recording store-unavailable").size(), 1U);
  run(3.0);
  EXPECT_EQ(dictation().statusLine.headline, "Listening…") << status();
  tap();
  EXPECT_FALSE(dictation().recording());
  EXPECT_EQ(recordingStarts(), 1U);
  ASSERT_EQ(sent_.size(), 1U);
  EXPECT_EQ(sent_[0]["segment"]["final"], true);
  const auto samples = finalPieceSamples();
  EXPECT_NEAR(double(samples.size()), 48000, 1100);
  EXPECT_LT(largestBreak(samples), 8);
  reply(result("hello there"));
  EXPECT_EQ(front_.text(), "hello there");
  EXPECT_TRUE(linesWith("start-failed").empty());
  EXPECT_FALSE(fs::exists(failed_->root()) && !fs::is_empty(failed_->root()));
}

// Filled by the take: after about a second the store's disk refuses the
// samples; they wait in memory while the recording moves to the temporary
// folder, and the take goes on to the user's stop with nothing lost. No copy
// stays in the store to be adopted as a second recording.
TEST_F(LongTakeFullDiskTest, FilledDuringTheTakeTheRecordingMovesAndEveryWordIsTyped) {
  if (ranElsewhere_) return;
  mountDisk();
  disk_->fill(40 * 1024);
  buildLong(home_ / "tmp");
  tap();
  ASSERT_TRUE(dictation().recording()) << status();
  const fs::path storeFolder = capture_->audioURL()->parent_path();
  EXPECT_EQ(storeFolder.parent_path(), failed_->root());
  run(3.0);
  EXPECT_TRUE(dictation().recording()) << "the full disk ended the take: " << status();
  EXPECT_EQ(dictation().statusLine.headline, "Listening…") << status();
  ASSERT_EQ(linesWith("write-failed").size(), 1U) << "the take did not fill the disk";
  EXPECT_NE(linesWith("write-failed")[0].find("No space left on device"), std::string::npos);
  ASSERT_EQ(linesWith("recording moved ").size(), 1U);
  EXPECT_NE(linesWith("recording moved ")[0].find("result=ok"), std::string::npos);
  EXPECT_EQ(capture_->audioURL()->parent_path().parent_path(), home_ / "tmp");
  EXPECT_FALSE(fs::exists(storeFolder));

  tap();
  EXPECT_FALSE(dictation().recording());
  EXPECT_EQ(recordingStarts(), 1U) << "the stop tap started a new take";
  ASSERT_EQ(sent_.size(), 1U);
  const auto samples = finalPieceSamples();
  EXPECT_NEAR(double(samples.size()), 48000, 1100);
  EXPECT_LT(largestBreak(samples), 8) << "samples were lost or doubled where the disk filled";
  reply(result("hello there"));
  EXPECT_EQ(front_.text(), "hello there");
  EXPECT_TRUE(fs::is_empty(failed_->root()));
}

// Filled by the take with the temporary folder on the same disk: the end of
// the take waits in memory until the disk has room.
TEST_F(LongTakeFullDiskTest, FilledWithNoRoomAnywhereTheTakeWaitsForRoomAndIsKeptWhole) {
  if (ranElsewhere_) return;
  mountDisk();
  disk_->fill(40 * 1024);
  buildLong(home_ / "data" / "tmp");
  expectTheTakeWaitsForRoomAndIsKeptWhole();
  EXPECT_NE(linesWith("recording moved ").at(0).find("result=failed"), std::string::npos);
}

// Full before the take, everywhere: nothing of it reaches the disk until there is room.
TEST_F(LongTakeFullDiskTest, FullEverywhereBeforeTheTakeItWaitsForRoomAndIsKeptWhole) {
  if (ranElsewhere_) return;
  fullEverywhere();
  expectTheTakeWaitsForRoomAndIsKeptWhole();
}

// Quitting while the end of a take waits for room says what was lost.
TEST_F(LongTakeFullDiskTest, QuittingWhileTheTakeWaitsForRoomLogsWhatWasLost) {
  if (ranElsewhere_) return;
  fullEverywhere();
  tap();
  run(3.0);
  tap();
  ASSERT_EQ(linesWith("room-wait").size(), 1U) << status();
  session_->giveUpRoomWaits();
  const auto lost = linesWith("recording lost");
  ASSERT_EQ(lost.size(), 1U);
  EXPECT_NE(lost[0].find("reason=disk-full"), std::string::npos) << lost[0];
  const auto at = lost[0].find("lost_s=");
  ASSERT_NE(at, std::string::npos) << lost[0];
  EXPECT_NEAR(std::strtod(lost[0].c_str() + at + 7, nullptr), 3.0, 0.1) << lost[0];
  EXPECT_EQ(temporaryTakeFolders(), 0U);
  EXPECT_EQ(keptFrames(), 0);
}

// No file can be made anywhere: the start fails, and says why.
TEST_F(LongTakeFullDiskTest, WithNoFolderAnywhereTheStartSaysTheDiskIsFull) {
  if (ranElsewhere_) return;
  mountDisk(64);
  fs::create_directories(home_ / "data" / "tmp");
  disk_->useUpInodes();
  buildLong(home_ / "data" / "tmp");
  tap();
  EXPECT_FALSE(dictation().recording());
  EXPECT_EQ(dictation().statusLine.headline, "Couldn't start recording");
  EXPECT_EQ(dictation().statusLine.hint, "The disk is full · Free up space, then try again");
}

}  // namespace
}  // namespace tavrin::testing
