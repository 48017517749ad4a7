// Starts the real executable twice on one home folder: the second start must
// find the first before it launches anything and leave at once with status 0
// and a line saying so, the first must
// keep running with "Ready" and the shortcut hint, and SIGTERM must end it
// through the normal termination path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

std::filesystem::path executable() {
  const char* dir = std::getenv("TAVRIN_BUILD_DIR");
  return std::filesystem::path(dir != nullptr ? dir : ".") / "tavrin";
}

// `setUp`: the stand-in engine of the build, so the home counts as set up;
// else the packaged layout on a home that has no engine yet. The start's
// standard error goes to `errors` when one is named.
pid_t start(const TempDir& home, bool setUp = true, const std::filesystem::path& errors = {}) {
  const std::string exe = executable().string();
  std::ofstream(home / "desktop.json") << "{}";  // the stand-in desktop, nothing scripted
  std::ofstream(home / "config.json") << "{\"project_root\": \"" << (executable().parent_path() / "engine").string()
                                      << "\", \"sandbox\": \"" << (executable().parent_path() / "tavrin-sandbox").string() << "\"}";
  // Its run folder stays in the test's folder, away from other runs' in the system's.
  std::filesystem::create_directories(home / "tmp");
  std::vector<std::string> env = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin",
                                  "TMPDIR=" + (home / "tmp").string(),
                                  "TAVRIN_STATUS_FILE=" + (home / "status.txt").string(),
                                  "TAVRIN_DESKTOP=" + (home / "desktop.json").string()};
  if (setUp) env.push_back("VEMO_DICTATION_CONFIG=" + (home / "config.json").string());
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (!errors.empty()) {
    ::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Waits for a condition with a generous deadline (readiness, not speed).
template <typename Predicate>
bool eventually(Predicate predicate) {
  for (int i = 0; i < 600; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return predicate();
}

int waitExit(pid_t pid) {
  int status = 0;
  if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(AppLaunchTest, SecondStartExitsAndTheFirstKeepsShowingReady) {
  if (!std::filesystem::exists(executable())) GTEST_SKIP() << "no executable at " << executable();
  TempDir home;
  const auto statusFile = home / "status.txt";
  const auto logFile = home / ".local/state/tavrin/vemovantle.log";

  const pid_t first = start(home);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(eventually([&] { return !readFile(statusFile).empty(); })) << "first instance never showed a status";

  const pid_t second = start(home, true, home / "second.err");
  ASSERT_GT(second, 0);
  EXPECT_EQ(waitExit(second), 0);
  const std::string said = readFile(home / "second.err");
  EXPECT_NE(said.find("Tavrin is already running; its settings window opens now"), std::string::npos) << said;

  EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the first instance should still run";
  // The engine warms up first ("Getting ready…"), then the app shows Ready.
  eventually([&] { return readFile(statusFile).rfind("Tavrin · Ready — ", 0) == 0; });
  const std::string shown = readFile(statusFile);
  EXPECT_EQ(shown.rfind("Tavrin · Ready — ", 0), 0u) << shown;
  EXPECT_NE(shown.find(" to dictate"), std::string::npos) << shown;

  ::kill(first, SIGTERM);
  EXPECT_EQ(waitExit(first), 0);
  const std::string log = readFile(logFile);
  EXPECT_EQ(count(log, " app       launch "), 1);
  EXPECT_EQ(count(log, " app       exit"), 1);
  std::string left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home / "tmp")) left += " " + entry.path().string();
  EXPECT_TRUE(left.empty()) << "both runs take their run folders with them; left:" << left;
}

// A second start says which window of the running one opens: setup while the
// home has no engine yet, the settings once it has one.
TEST(AppLaunchTest, ASecondStartSaysWhichWindowOpens) {
  if (!std::filesystem::exists(executable())) GTEST_SKIP() << "no executable at " << executable();
  for (const bool setUp : {false, true}) {
    SCOPED_TRACE(setUp ? "set up" : "before setup");
    TempDir home;
    const pid_t first = start(home, setUp);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(eventually([&] { return !readFile(home / "status.txt").empty(); }))
        << "first instance never showed a status";
    const pid_t second = start(home, setUp, home / "second.err");
    ASSERT_GT(second, 0);
    EXPECT_EQ(waitExit(second), 0);
    const std::string said = readFile(home / "second.err");
    const std::string window = setUp ? "settings" : "setup";
    EXPECT_NE(said.find("Tavrin is already running; its " + window + " window opens now"), std::string::npos) << said;
    ::kill(first, SIGTERM);
    EXPECT_EQ(waitExit(first), 0);
  }
}

}  // namespace
}  // namespace tavrin::testing
