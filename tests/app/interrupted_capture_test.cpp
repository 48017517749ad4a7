// A long dictation killed with SIGKILL mid-recording is adopted by the next
// launch of the real executable: every sample on disk reads back, the header
// counts exactly them, and at most a quarter second of what was recorded had
// not reached the disk.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/build_paths.h"

// Two programs share one data folder in turn: a helper recorder is spawned on the recovery store
// and killed, then the built executable is launched on the same folder and quits by itself. The
// recorder's standard output gives the frame counts, and the PCM file it leaves is the reference
// for the repaired WAV. The killed recording's header and marker are checked before the launch,
// because the launch changes both.
extern char** environ;

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUuid = "3C0E9A55-7B1D-4E2F-9A10-5D6C7B8A9F01";


// Builds the value from the highest byte down, so 00 7D 00 00 gives 0x7D00, or 32000. The cast
// keeps bytes above 0x7F from being sign-extended. The caller must make sure four bytes exist at
// the offset.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Both counts stay at -1 when the recorder could not be started or did not die by the kill, which
// the test's check for more than zero frames then catches.
struct Recorded {
  long onDisk = -1;  // frames in the file when it was killed
  long taken = -1;   // frames the writer had taken
};

// Starts the recorder, waits for its "ready" line and kills it; the frames it reported.
Recorded recordAndKill(const fs::path& root, const fs::path& expected) {
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = (buildDir() / "tests/app/long_capture_recorder").string();
  std::string rootText = root.string(), uuid = kUuid, expectedText = expected.string();
  char* argv[] = {program.data(), rootText.data(), uuid.data(), expectedText.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return {};
  }
  std::string line;
  char c = 0;
  while (line.find("ready") == std::string::npos && ::read(out[0], &c, 1) == 1) line += c;
  ::close(out[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A recorder that ended by itself was not interrupted, so its counts are thrown away.
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) return {};
  char* end = nullptr;
  Recorded recorded;
  recorded.onDisk = std::strtol(line.c_str(), &end, 10);
  // Parsing goes on where the first number stopped: "16000 17600 ready" gives 16000 on disk and
  // 17600 taken.
  recorded.taken = std::strtol(end, nullptr, 10);
  return recorded;
}

TEST(InterruptedCaptureTest, AKilledLongDictationIsAdoptedAtTheNextLaunchWithEveryFrame) {
  ASSERT_TRUE(fs::exists(buildDir() / "tavrin"));
  TempDir home;
  const fs::path data = home / "user/.local/share/tavrin";
  const fs::path root = data / "Recovered Recordings";
  const fs::path folder = root / kUuid;
  const Recorded recorded = recordAndKill(root, home / "expected.pcm");
  const long frames = recorded.onDisk;
  ASSERT_GT(frames, 0);
  // At 16 kHz a quarter second is 4000 frames.
  EXPECT_LE(recorded.taken - frames, 4000) << "more than a quarter second was only in memory when it was killed";
  const std::string before = readFile(folder / "audio.wav");
  ASSERT_GT(le32(before, 40), 0U);
  // Two bytes per frame; without this lag the launch would have no header to correct and the later
  // size checks would prove nothing.
  ASSERT_LT(le32(before, 40), static_cast<std::uint32_t>(frames) * 2) << "the header should lag behind the samples";
  ASSERT_TRUE(fs::exists(folder / "capturing.json"));

  writeFile(home / "desktop.json", R"({"systemEvents": [{"at": 0.3, "event": "quit"}]})");
  const std::string command = "cd " + shellQuoted(home.path()) + " && timeout 60 env -i HOME=" + shellQuoted(home / "user") +
                              " PATH=/usr/bin:/bin TMPDIR=" + shellQuoted(home.path()) +
                              " VEMO_DICTATION_DATA=" + shellQuoted(data) + " TAVRIN_DESKTOP=" + shellQuoted(home / "desktop.json") + " " +
                              shellQuoted(buildDir() / "tavrin") + " > out.txt 2> err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(home / "err.txt");

  const std::string log = readFile(home / "user/.local/state/tavrin/vemovantle.log");
  EXPECT_NE(log.find("adopt-interrupted"), std::string::npos) << log;
  EXPECT_NE(log.find("interrupted_recordings=1"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(folder / "capturing.json"));
  EXPECT_NE(readFile(folder / "recovery.json").find("\"filename\":\"audio.wav\""), std::string::npos);
  const std::string audio = readFile(folder / "audio.wav");
  const std::string expected = readFile(home / "expected.pcm");
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(frames) * 2);
  // Guards the substr below, which throws when the file is shorter than the 44-byte header.
  ASSERT_GE(audio.size(), 44U);
  EXPECT_EQ(audio.substr(44), expected) << "samples were lost or changed";
  EXPECT_EQ(le32(audio, 40), expected.size());
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 more than the samples.
  EXPECT_EQ(le32(audio, 4), expected.size() + 36);
}

}  // namespace
}  // namespace tavrin::testing
