// The real executable on the stand-in desktop with its home and temporary
// folder on one small full disk (SmallDisk), long dictation on, as people
// have it: a 3 s take whose disk was full before it started or filled while
// it recorded ends at the user's stop saying how much of it waits in memory,
// never that a recording is saved; when the desktop's script ends the
// program quits and logs what was lost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/tavrin_run_fixture.h"
#include "support/small_disk.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

struct FullDiskCase {
  const char* name;
  std::size_t leaveFree;  // bytes left on the disk before the launch
};

class FullDiskRoadTest : public TavrinRunFixture, public ::testing::WithParamInterface<FullDiskCase> {
 protected:
  void SetUp() override { rerunForSmallDisk(ranElsewhere_); }
  void TearDown() override { disk_.reset(); }

  bool ranElsewhere_ = false;
  std::unique_ptr<SmallDisk> disk_;
};

TEST_P(FullDiskRoadTest, TheTakeSaysWhatWaitsInMemoryClaimsNothingSavedAndTheProgramQuits) {
  if (ranElsewhere_) return;
  const FullDiskCase& c = GetParam();
  writeFile(home_ / "take.txt", "hello world, this is a test of a full disk");
  ASSERT_TRUE(speak(home_ / "take.txt", home_ / "take.wav"));
  writeFile(home_ / "desktop.json", R"({"microphone": "granted", "accessibilityTrusted": true,
    "frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes", "name": "Notes"},
    "microphoneAudio": "take.wav",
    "keyEvents": [{"at": 1.5, "tap": "rightCommand"}, {"at": 4.5, "tap": "rightCommand"}],
    "finish": {"settle": 2.0, "timeout": 40}})");
  useEngine(Recogniser::script, "hello there\n");
  // Long dictation, as the packaged layout has it.
  std::string settings = readFile(config());
  settings.insert(settings.rfind('}'), R"(, "supports_mode": "true", "supports_legacy_profiles": "false")");
  writeFile(config(), settings);
  // The log stays readable off the full disk.
  xdg_["XDG_STATE_HOME"] = (home_ / "state").string();

  std::string problem;
  disk_ = SmallDisk::mount(user(), 1024 * 1024, problem);
  ASSERT_NE(disk_, nullptr) << problem;
  fs::create_directories(user() / "tmp");
  disk_->fill(c.leaveFree);

  const int status = launch("desktop.json",
                            {configEntry(), "TMPDIR=" + shellQuoted(user() / "tmp"),
                             "TAVRIN_STATUS_FILE=" + shellQuoted(home_ / "status.txt")},
                            "", 60);
  const std::string log = this->log();
  EXPECT_EQ(status, 0) << "the program did not quit when the script ended\n" << errors() << log;
  const std::string shown = readFile(home_ / "status.txt");
  EXPECT_NE(shown.find("The disk is full"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" s of your recording wait in memory: free up space to keep them"), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("saved"), std::string::npos) << "a recording the disk never took was called saved: " << shown;
  EXPECT_EQ(log.find("recovery save "), std::string::npos) << log;
  const auto lost = log.find("recording lost ");
  ASSERT_NE(lost, std::string::npos) << log;
  const std::string line = log.substr(lost, log.find('\n', lost) - lost);
  EXPECT_NE(line.find("reason=disk-full"), std::string::npos) << line;
  const auto at = line.find("lost_s=");
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_GT(std::strtod(line.c_str() + at + 7, nullptr), 2.0) << line;
  EXPECT_NE(log.find("app       exit"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskRoadTest,
                         ::testing::Values(FullDiskCase{"FullAtLaunch", 0},
                                           FullDiskCase{"FilledDuringTheTake", 40 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::testing
