// Sleep, wake and quitting through the real executable on the stand-in
// desktop: a take interrupted by sleep keeps its audio and wake lets the
// model load again (the status after wake is checked on the controller's
// own road, where time is manual), SIGTERM while
// recording keeps the clip and frees the instance lock, an idle quit is quick.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// One second of a 220 Hz tone at half scale, 16 kHz mono.
std::string toneWav() {
  const int frames = 16000;
  std::string bytes = "RIFF";
  auto le = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += char((value >> (8 * i)) & 0xff);
  };
  le(36 + frames * 2, 4);
  bytes += "WAVEfmt ";
  le(16, 4), le(1, 2), le(1, 2), le(16000, 4), le(32000, 4), le(2, 2), le(16, 2);
  bytes += "data";
  le(frames * 2, 4);
  for (int i = 0; i < frames; ++i) le(std::uint16_t(std::int16_t(16000 * std::sin(2 * M_PI * 220 * i / 16000.0))), 2);
  return bytes;
}

// A take that starts at once on a looping tone and records until the run ends.
constexpr const char* kRecordingTake = R"({"microphoneAudio": "tone.wav", "microphoneLoop": true,
    "frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes", "name": "Notes"},
    "keyEvents": [{"at": 0.3, "tap": "rightCommand"}], "finish": {"timeout": 60}})";

class LifecycleRoadTest : public TavrinRunFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(buildDir() / "tavrin"));
    writeFile(home_ / "tone.wav", toneWav());
    useEngine(Recogniser::script, "hello\n");
  }
  fs::path store() const { return data() / "Recovered Recordings"; }
  // A shell script that runs the application on `script`; its path.
  enum class Engine { none, installed };
  fs::path command(const std::string& script, Engine engine = Engine::installed) {
    writeFile(home_ / "desktop.json", script);
    writeFile(home_ / "run.sh", commandLine(engine));
    return home_ / "run.sh";
  }
  std::string commandLine(Engine engine) const {
    const std::string config =
        engine == Engine::installed ? " VEMO_DICTATION_CONFIG=" + shellQuoted(home_ / "config.json") : std::string();
    return "cd " + shellQuoted(home_.path()) + " && exec env -i HOME=" + shellQuoted(user()) + " PATH=/usr/bin:/bin TMPDIR=" +
           shellQuoted(home_.path()) + " TAVRIN_DESKTOP=" + shellQuoted(home_ / "desktop.json") +
           " TAVRIN_STATUS_FILE=" + shellQuoted(home_ / "status.txt") + config + " VEMO_DICTATION_DATA=" + shellQuoted(data()) + " " + shellQuoted(buildDir() / "tavrin") +
           " > out.txt 2> err.txt";
  }
  // Starts the application on `script` in a child process, waits until its
  // take records and `recordFor` more; the child's process id.
  pid_t startRecording(const std::string& script, std::chrono::milliseconds recordFor) {
    const fs::path path = command(script);
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) return pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log().find("recording start") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(recordFor);
    return pid;
  }
  // The size of the largest recording in the store so far.
  std::uintmax_t recordedBytes() const {
    std::uintmax_t most = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(store(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename() != "audio.wav") continue;
      std::error_code sizeError;
      const auto size = fs::file_size(it->path(), sizeError);
      if (!sizeError) most = std::max(most, size);
    }
    return most;
  }
  std::size_t kept() const {
    std::size_t count = 0;
    if (!fs::exists(store())) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(store())) count += entry.path().filename() == "audio.wav";
    return count;
  }
};

TEST_F(LifecycleRoadTest, SleepDuringATakeKeepsTheAudioAndWakeBringsBackReady) {
  const std::string script = R"({"microphoneAudio": "tone.wav", "microphoneLoop": true,
      "frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes", "name": "Notes"},
      "keyEvents": [{"at": 0.5, "tap": "rightCommand"}],
      "systemEvents": [{"at": 2.5, "event": "sleep"}, {"at": 3.5, "event": "wake"}],
      "finish": {"settle": 0.5, "timeout": 30}})";
  ASSERT_EQ(std::system(("timeout 60 sh " + shellQuoted(command(script))).c_str()), 0) << readFile(home_ / "err.txt");
  const std::string lines = log();
  EXPECT_NE(lines.find("system    sleep recording=true"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Your Mac went to sleep"), std::string::npos);
  EXPECT_NE(lines.find("system    wake"), std::string::npos);
  EXPECT_EQ(kept(), 1U);
  EXPECT_NE(lines.find("recovery  save"), std::string::npos);
}

TEST_F(LifecycleRoadTest, SigtermWhileRecordingKeepsTheClipAndFreesTheLock) {
  const pid_t pid = startRecording(kRecordingTake, std::chrono::milliseconds(1500));
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(home_ / "err.txt");
  EXPECT_NE(log().find("recovery  quit-kept"), std::string::npos) << log();
  EXPECT_EQ(kept(), 1U);
  const fs::path lock = user() / "Library/Application Support/Vemo Dictation/instance.lock";
  const int fd = ::open(lock.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock was not freed";
  ::close(fd);
}

// A long dictation records into the recovery store as it goes: `tavrin`
// killed mid-take leaves the recording behind, and the next launch adopts it.
TEST_F(LifecycleRoadTest, TavrinKilledMidLongTakeLeavesTheRecordingForTheNextLaunchToAdopt) {
  writeFile(home_ / "config.json", R"({"project_root": ")" + (buildDir() / "engine").string() +
                                       R"(", "engine_config": ")" + (home_ / "engine.json").string() +
                                       R"(", "sandbox": ")" + (buildDir() / "tavrin-sandbox").string() +
                                       R"(", "supports_mode": true, "supports_legacy_profiles": false})");
  const pid_t pid = startRecording(kRecordingTake, std::chrono::milliseconds(0));
  ASSERT_GT(pid, 0);
  // Killed once more than a second of audio is on disk, however slow the start was.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (recordedBytes() <= 44U + 16000U * 2U && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << status << readFile(home_ / "err.txt");
  // A long dictation's folder in the store, still marked as capturing.
  std::vector<fs::path> marked;
  for (const auto& entry : fs::directory_iterator(store())) {
    if (fs::exists(entry.path() / "capturing.json")) marked.push_back(entry.path());
  }
  ASSERT_EQ(marked.size(), 1U) << "no recording left in the store";

  ASSERT_EQ(std::system(("timeout 60 sh " + shellQuoted(command(R"({"systemEvents": [{"at": 0.3, "event": "quit"}]})"))).c_str()),
            0)
      << readFile(home_ / "err.txt");
  const std::string lines = log();
  EXPECT_NE(lines.find("adopt-interrupted"), std::string::npos) << lines;
  EXPECT_NE(lines.find("interrupted_recordings=1"), std::string::npos) << lines;
  EXPECT_FALSE(fs::exists(marked[0] / "capturing.json"));
  EXPECT_TRUE(fs::exists(marked[0] / "recovery.json"));
  EXPECT_EQ(kept(), 1U);
  // About two seconds of 16 kHz audio were on disk when the process died.
  const auto bytes = fs::file_size(marked[0] / "audio.wav");
  EXPECT_GT(bytes, 44U + 16000U * 2U) << bytes;
}

TEST_F(LifecycleRoadTest, AnIdleQuitAnswersAtOnce) {
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(std::system(("timeout 60 sh " + shellQuoted(command(R"({"systemEvents": [{"at": 0.2, "event": "quit"}]})", Engine::none))).c_str()),
            0)
      << readFile(home_ / "err.txt");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const std::string lines = log();
  EXPECT_NE(lines.find("app       quit session_audio_discarded=false model_loaded=false busy=false"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("app       exit"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::testing
