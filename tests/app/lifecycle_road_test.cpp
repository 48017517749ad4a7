// Sleep, wake, quitting and kills through the real executable on the
// stand-in desktop: a take interrupted by sleep keeps its audio and wake lets
// the model load again (the status after wake is checked on the controller's
// own road, where time is manual), SIGTERM or SIGHUP while recording keeps the
// clip and frees the instance lock, an idle quit is quick, a take killed with
// SIGKILL is offered at the next launch with every frame and its worker dies
// with the app, a result held to ask again survives a quit, and a session-only
// recording neither blocks a SIGTERM nor is lost to one or to a SIGKILL.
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
#include <cstring>
#include <optional>
#include <filesystem>
#include <regex>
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
    const pid_t pid = startApp(script);
    if (pid < 0) return pid;
    waitUntil([this] { return logHas("recording start"); });
    std::this_thread::sleep_for(recordFor);
    return pid;
  }
  // Starts the application on `script` in a child process; the child's process id.
  pid_t startApp(const std::string& script) {
    const fs::path path = command(script);
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  // Waits up to `seconds` for `done`; whether it came.
  template <typename Done>
  static bool waitUntil(Done done, double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  bool logHas(const std::string& piece) const { return log().find(piece) != std::string::npos; }
  // The exit status of `pid` when it ends within `seconds`; -1 (and the process killed) otherwise.
  static int exitWithin(pid_t pid, double seconds) {
    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (ended) return status;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  // The worker's process id from its spawn line; 0 before it.
  int workerPid() const {
    const std::string lines = log();
    const auto at = lines.find("spawn pid=");
    return at == std::string::npos ? 0 : std::atoi(lines.c_str() + at + 10);
  }
  // Gone, or a zombie waiting for a parent that no longer runs.
  static bool processGone(int pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
  }
  // The audio file of a take that records now (outside the store).
  std::optional<fs::path> liveTakeAudio() const {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home_.path(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename() == "audio.caf") return it->path();
    }
    return std::nullopt;
  }
  // What runs left in the temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.find("vemo-") != std::string::npos) names.push_back(name);
    }
    return names;
  }
  std::vector<fs::path> keptFiles() const {
    std::vector<fs::path> files;
    if (!fs::exists(store())) return files;
    for (const auto& entry : fs::recursive_directory_iterator(store())) {
      if (entry.path().filename() == "audio.wav") files.push_back(entry.path());
    }
    return files;
  }
  // Runs the application once more to a quit (the next launch).
  void relaunch() {
    ASSERT_EQ(std::system(("timeout 60 sh " + shellQuoted(command(R"({"systemEvents": [{"at": 0.3, "event": "quit"}]})"))).c_str()),
              0)
        << readFile(home_ / "err.txt");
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
  EXPECT_NE(lines.find("Your computer went to sleep"), std::string::npos);
  EXPECT_NE(lines.find("system    wake"), std::string::npos);
  EXPECT_EQ(kept(), 1U);
  EXPECT_NE(lines.find("recovery  save"), std::string::npos);
}

class EndingSignalTest : public LifecycleRoadTest, public ::testing::WithParamInterface<int> {};

// A closed terminal's SIGHUP ends the run as SIGTERM does, not with the take's audio lost.
TEST_P(EndingSignalTest, WhileRecordingKeepsTheClipAndFreesTheLock) {
  const pid_t pid = startApp(kRecordingTake);
  ASSERT_GT(pid, 0);
  // Some audio on disk: the take records and its peak is known.
  ASSERT_TRUE(waitUntil([&] {
    const auto audio = liveTakeAudio();
    std::error_code ec;
    return audio && fs::file_size(*audio, ec) > 65536;
  })) << log();
  ::kill(pid, GetParam());
  const int status = exitWithin(pid, 30);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readFile(home_ / "err.txt");
  EXPECT_NE(log().find("recovery  quit-kept"), std::string::npos) << log();
  EXPECT_EQ(kept(), 1U);
  const fs::path lock = data() / "instance.lock";
  const int fd = ::open(lock.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock was not freed";
  ::close(fd);
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "Sigterm" : "Sighup"); });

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

// The frames a take's CAF holds on disk (its header may count fewer), and its rate.
std::pair<std::int64_t, double> cafFramesOnDisk(const fs::path& path) {
  const std::string bytes = readFile(path);
  auto be = [&](std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  double rate = 0;
  std::uint64_t frameBytes = 0;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::string type = bytes.substr(at, 4);
    if (type == "desc") {
      const std::uint64_t bits = be(at + 12, 8);
      std::memcpy(&rate, &bits, sizeof rate);
      frameBytes = be(at + 28, 4);
    }
    if (type == "data") {
      return {frameBytes ? std::int64_t((bytes.size() - at - 16) / frameBytes) : -1, rate};
    }
    at += 12 + be(at + 4, 8);
  }
  return {-1, 0};
}

struct KillCase {
  const char* name;
  const char* engineScript;  // the stand-in engine's answers
  const char* desktop;       // the session
  const char* waitFor;       // the log line after which the app is killed
};

class KilledTakeTest : public LifecycleRoadTest, public ::testing::WithParamInterface<KillCase> {};

// SIGKILL mid-take, long dictation off: the worker dies with the app at once
// (here it would sleep 30 s over its answer), the next launch keeps the take
// in the store with every frame that reached the disk, and nothing of the
// dead run (its take folder, the worker's folder and its copy of the
// request) stays in the temporary folder.
TEST_P(KilledTakeTest, TheTakeIsOfferedAtTheNextLaunchAndNothingOfTheRunStays) {
  useEngine(Recogniser::script, std::string(GetParam().engineScript) + "\n");
  const pid_t pid = startApp(GetParam().desktop);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitUntil([&] { return logHas(GetParam().waitFor) && workerPid() > 0; })) << log();
  // More than the take writer's first header update has reached the disk.
  ASSERT_TRUE(waitUntil([&] {
    const auto audio = liveTakeAudio();
    std::error_code ec;
    return audio && fs::file_size(*audio, ec) > 100000;
  })) << log();
  const int worker = workerPid();
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(waitUntil([&] { return processGone(worker); }, 5)) << "the worker outlived the app";
  const auto audio = liveTakeAudio();
  ASSERT_TRUE(audio);
  const auto [frames, rate] = cafFramesOnDisk(*audio);
  ASSERT_GT(frames, 0);
  ASSERT_GT(rate, 0);

  relaunch();
  const std::string lines = log();
  EXPECT_NE(lines.find("adopt-interrupted"), std::string::npos) << lines;
  EXPECT_NE(lines.find("interrupted_recordings=1"), std::string::npos) << lines;
  const auto files = keptFiles();
  ASSERT_EQ(files.size(), 1U);
  EXPECT_TRUE(fs::exists(files[0].parent_path() / "recovery.json"));
  const std::int64_t keptFrames = std::int64_t(fs::file_size(files[0]) - 44) / 2;
  EXPECT_NEAR(double(keptFrames), double(frames) * 16000 / rate, 32) << "frames were lost";
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

INSTANTIATE_TEST_SUITE_P(
    Takes, KilledTakeTest,
    ::testing::Values(KillCase{"WhileRecording", "hello", kRecordingTake, "recording start"},
                      KillCase{"WhileTranscribing", R"({"delay": 30, "text": "late"})",
                               R"({"microphoneAudio": "tone.wav", "microphoneLoop": true,
    "frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes", "name": "Notes"},
    "keyEvents": [{"at": 0.3, "tap": "rightCommand"}, {"at": 2.5, "tap": "rightCommand"}], "finish": {"timeout": 60}})",
                               "request   submit"}),
    [](const auto& info) { return std::string(info.param.name); });

enum class History { on, off };

class HeldResultTest : public LifecycleRoadTest, public ::testing::WithParamInterface<History> {};

// Quitting while a result waits to be said again keeps its text: in the
// history, or with history off its audio in the recovery store; the log says
// which. Nothing is typed.
TEST_P(HeldResultTest, QuittingDuringTheHoldKeepsTheResult) {
  const bool history = GetParam() == History::on;
  writeFile(preferencesFile(),
            std::string(R"({"historyEnabled": )") + (history ? "true" : "false") + "}");
  useEngine(Recogniser::script, R"({"text": "meet at the harbour", "gemma": {"style": "prompt", "style_unsure": ["harbour"]}})"
                                "\n");
  const pid_t pid = startApp(R"({"microphoneAudio": "tone.wav", "microphoneLoop": true,
      "frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes", "name": "Notes"},
      "keyEvents": [{"at": 0.3, "tap": "rightCommand"}, {"at": 1.5, "tap": "rightCommand"}],
      "finish": {"settle": 30, "timeout": 60}})");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitUntil([&] { return logHas(" hold unsure_count=1"); })) << log();
  ::kill(pid, SIGTERM);
  const int status = exitWithin(pid, 30);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readFile(home_ / "err.txt");
  const std::string lines = log();
  EXPECT_EQ(lines.find("ask       released"), std::string::npos) << "the held text was typed";
  if (history) {
    EXPECT_NE(lines.find("quit-kept store=history unsure_count=1"), std::string::npos) << lines;
    std::string saved;
    for (const auto& entry : fs::recursive_directory_iterator(data())) {
      if (entry.is_regular_file()) saved += readFile(entry.path());
    }
    EXPECT_NE(saved.find("meet at the harbour"), std::string::npos);
    EXPECT_EQ(kept(), 0U);
  } else {
    EXPECT_NE(lines.find("quit-kept store=recovery unsure_count=1"), std::string::npos) << lines;
    EXPECT_EQ(kept(), 1U);
  }
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

INSTANTIATE_TEST_SUITE_P(HistorySetting, HeldResultTest, ::testing::Values(History::on, History::off),
                         [](const auto& info) { return std::string(info.param == History::on ? "On" : "Off"); });

enum class Ending { sigtermStoreOpen, sigtermStoreBlocked, sigkill, scriptEndsStoreBlocked };

class SessionRecordingTest : public LifecycleRoadTest, public ::testing::WithParamInterface<Ending> {};

// A failed take the store could not take stays for this run only. A SIGTERM
// (a shutdown, a service manager) or the end of the desktop's script has no
// one to answer the quit question: the app quits at once and keeps the
// recording in the store, or when the store still cannot take it, leaves it
// for the next launch, which offers it; the SIGKILL that ends a shutdown
// loses it no more.
TEST_P(SessionRecordingTest, IsNeitherInTheWayOfASignalNorLostToIt) {
  useEngine(Recogniser::script, R"({"error": "engine failed"})"
                                "\n");
  writeFile(store(), "a file where the store should be");
  const bool scriptEnds = GetParam() == Ending::scriptEndsStoreBlocked;
  const pid_t pid = startApp(std::string(R"({"microphoneAudio": "tone.wav", "microphoneLoop": true,
      "frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes", "name": "Notes"},
      "keyEvents": [{"at": 0.3, "tap": "rightCommand"}, {"at": 1.5, "tap": "rightCommand"}],
      "finish": {"settle": )") + (scriptEnds ? "1" : "30") + R"(, "timeout": 60}})");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitUntil([&] { return logHas("save id=session"); })) << log();
  if (GetParam() == Ending::sigtermStoreOpen) fs::remove(store());

  if (!scriptEnds) ::kill(pid, GetParam() == Ending::sigkill ? SIGKILL : SIGTERM);
  const int status = exitWithin(pid, 30);
  if (GetParam() == Ending::sigkill) {
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the quit was refused: " << status;
    EXPECT_EQ(log().find("quit-cancelled"), std::string::npos);
    EXPECT_NE(log().find(GetParam() == Ending::sigtermStoreOpen ? "quit-kept id=session store=recovery"
                                                                : "quit-kept id=session store=next-start"),
              std::string::npos)
        << log();
  }
  if (GetParam() != Ending::sigtermStoreOpen) {
    fs::remove(store());
    relaunch();
    EXPECT_NE(log().find("interrupted_recordings=1"), std::string::npos) << log();
  }
  EXPECT_EQ(kept(), 1U);
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

INSTANTIATE_TEST_SUITE_P(Endings, SessionRecordingTest,
                         ::testing::Values(Ending::sigtermStoreOpen, Ending::sigtermStoreBlocked, Ending::sigkill,
                                           Ending::scriptEndsStoreBlocked),
                         [](const auto& info) {
                           switch (info.param) {
                             case Ending::sigtermStoreOpen: return std::string("SigtermWithTheStoreOpen");
                             case Ending::sigtermStoreBlocked: return std::string("SigtermWithTheStoreBlocked");
                             case Ending::sigkill: return std::string("Sigkill");
                             case Ending::scriptEndsStoreBlocked: return std::string("TheDesktopScriptEnds");
                           }
                           return std::string();
                         });

TEST_F(LifecycleRoadTest, AnIdleQuitAnswersAtOnce) {
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(std::system(("timeout 60 sh " + shellQuoted(command(R"({"systemEvents": [{"at": 0.2, "event": "quit"}]})", Engine::none))).c_str()),
            0)
      << readFile(home_ / "err.txt");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const std::string lines = log();
  // Started with no configuration, the build's own engine may be loading when the quit comes.
  EXPECT_TRUE(std::regex_search(lines, std::regex("app       quit session_audio_discarded=false model_loaded=(true|false) busy=false")))
      << lines;
  EXPECT_NE(lines.find("app       exit"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::testing
