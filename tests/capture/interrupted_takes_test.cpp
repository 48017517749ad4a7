// What a run that ended mid-take leaves: a take's CAF whose header lags
// behind its samples is repaired to every whole frame, the takes of an ended
// run are kept in the store while a living run's are left alone, the rest of
// an ended run (the worker's folder) goes, and a take the store cannot take
// waits for the next launch.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "capture/caf_repair.h"
#include "capture/interrupted_takes.h"
#include "capture/recovery_store.h"
#include "controller/controller_fixture.h"
#include "foundation/temporary_run.h"
#include "platform/audio/audio_file.h"
#include "support/result_checks.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

platform::AudioBuffer tone(const platform::AudioFormat& format, std::uint32_t frames) {
  platform::AudioBuffer buffer(format, frames);
  buffer.setFrameLength(frames);
  for (std::uint32_t c = 0; c < format.channelCount; ++c) {
    for (std::uint32_t i = 0; i < frames; ++i) buffer.channel(c)[i] = 0.3F * std::sin(0.05F * float(i));
  }
  return buffer;
}

// A take writer that dies mid-take: the header was last updated after
// `counted` frames, `frames` reached the file.
void writeKilledTake(const fs::path& path, std::uint32_t counted, std::uint32_t frames, double rate = 48000,
                     std::uint32_t channels = 2) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto format = platform::AudioFormat::make(platform::CommonFormat::float32, rate, channels, false);
    auto writer = platform::AudioFileWriter::create(path, *format);
    if (!writer) ::_exit(2);
    if (!(*writer)->write(tone(*format, counted))) ::_exit(3);
    (*writer)->updateHeader();
    if (!(*writer)->write(tone(*format, frames - counted))) ::_exit(4);
    ::_exit(0);  // no close: the header still counts `counted`
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

std::int64_t framesOf(const fs::path& path) {
  auto reader = platform::AudioFileReader::open(path);
  return reader ? (*reader)->length() : -1;
}

TEST(CafRepairTest, ATakeCutOffMidWriteReadsBackEveryWholeFrame) {
  TempDir dir;
  const fs::path take = dir / "audio.caf";
  writeKilledTake(take, 1000, 3000);
  ASSERT_EQ(framesOf(take), 1000) << "the header lags behind the samples";
  {
    std::ofstream tail(take, std::ios::app | std::ios::binary);
    tail << "abc";  // half a frame written when the process died
  }
  const auto repaired = repairCAFDataSize(take);
  ASSERT_TRUE(testing::succeeded(repaired));
  EXPECT_EQ(*repaired, 3000);
  EXPECT_EQ(framesOf(take), 3000);

  writeFile(dir / "other.caf", "RIFF not a caf at all");
  EXPECT_FALSE(repairCAFDataSize(dir / "other.caf"));
  EXPECT_FALSE(repairCAFDataSize(dir / "missing.caf"));
}

class EndedRunTest : public ControllerTest {
 protected:
  fs::path temporary() const { return home_.path() / "tmp"; }
  fs::path store() const { return home_.path() / "store"; }
  void SetUp() override { fs::create_directories(temporary()); }
  // A run folder whose run has ended, as a kill leaves it: its lock file with no one holding it.
  fs::path endedRun() {
    const fs::path folder = temporary() / (std::string(TemporaryRun::folderPrefix) + "ended");
    writeFile(folder / TemporaryRun::lockName, "");
    return folder;
  }
  std::vector<fs::path> kept() const {
    std::vector<fs::path> found;
    if (!fs::exists(store())) return found;
    for (const auto& entry : fs::recursive_directory_iterator(store())) {
      if (entry.path().filename() == "audio.wav") found.push_back(entry.path());
    }
    return found;
  }
  std::vector<fs::path> adopt() {
    return adoptEndedRunTakes(temporary(), store(), clock_.wallNow(), log());
  }
};

TEST_F(EndedRunTest, TakesOfAnEndedRunAreKeptAndTheRestOfItIsRemoved) {
  const fs::path ended = endedRun();
  fs::create_directories(ended / "vemo-recording-A");
  writeKilledTake(ended / "vemo-recording-A" / "audio.caf", 16000, 40000);
  fs::create_directories(ended / "vemo-recording-B");
  writeKilledTake(ended / "vemo-recording-B" / "audio.caf", 0, 0);  // a header, no frames
  fs::create_directories(ended / "vemo-dictation-worker-C");
  writeFile(ended / "vemo-dictation-worker-C" / "request.wav", "the worker's copy");
  fs::create_symlink(home_.path(), ended / "vemo-recording-link");

  auto living = TemporaryRun::open(temporary());
  ASSERT_TRUE(living);
  fs::create_directories(living->folder() / "vemo-recording-D");
  writeKilledTake(living->folder() / "vemo-recording-D" / "audio.caf", 100, 200);

  const auto adopted = adopt();
  ASSERT_EQ(adopted.size(), 1U);
  EXPECT_EQ(kept(), adopted);
  // 40000 frames at 48 kHz are 13333 at 16 kHz.
  EXPECT_NEAR(double(framesOf(adopted[0])), 40000.0 / 3, 32);
  EXPECT_FALSE(fs::exists(fs::symlink_status(ended))) << "the ended run leaves nothing behind";
  EXPECT_TRUE(fs::exists(home_.path() / "tmp")) << "a link is removed, never followed";
  EXPECT_TRUE(fs::exists(living->folder() / "vemo-recording-D" / "audio.caf")) << "a living run keeps its take";
  EXPECT_EQ(linesWith("adopt-interrupted").size(), 1U);

  EXPECT_TRUE(adopt().empty()) << "adopted once only";
}

TEST_F(EndedRunTest, ARunEndingInOrderTakesItsEmptyFolderAndLeavesAKeptTakeToTheNextStart) {
  {
    auto run = TemporaryRun::open(temporary());  // a duplicate launch leaving at once
    ASSERT_TRUE(run);
  }
  EXPECT_TRUE(fs::is_empty(temporary())) << "an empty run folder goes with its run";
  fs::path withTake;
  {
    auto run = TemporaryRun::open(temporary());
    ASSERT_TRUE(run);
    withTake = run->folder();
    fs::create_directories(withTake / "vemo-recording-A");
    writeKilledTake(withTake / "vemo-recording-A" / "audio.caf", 100, 16000);
  }
  EXPECT_TRUE(fs::exists(withTake / "vemo-recording-A" / "audio.caf"));
  EXPECT_EQ(TemporaryRun::endedRuns(temporary()), std::vector<fs::path>{withTake}) << "the next start takes it over";
}

TEST_F(EndedRunTest, ATakeTheStoreCannotTakeWaitsForTheNextLaunch) {
  const fs::path ended = endedRun();
  fs::create_directories(ended / "vemo-recording-A");
  writeKilledTake(ended / "vemo-recording-A" / "audio.caf", 100, 16000);
  writeFile(store(), "a file where the store should be");

  EXPECT_TRUE(adopt().empty());
  EXPECT_EQ(linesWith("adopt-failed").size(), 1U);
  EXPECT_TRUE(fs::exists(ended / "vemo-recording-A" / "audio.caf"));

  fs::remove(store());
  EXPECT_EQ(adopt().size(), 1U);
  EXPECT_EQ(kept().size(), 1U);
  EXPECT_FALSE(fs::exists(ended));
}

}  // namespace
}  // namespace tavrin::testing
