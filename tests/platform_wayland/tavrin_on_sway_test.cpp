// The real `tavrin` started in a sway session (XWayland's display, the
// compositor's socket and sway's IPC socket in its environment) lays the
// Wayland desktop over the X11 one and says what the compositor offers; in
// the same environment without the Wayland socket it stays on X11 alone. A
// second start reaches it without touching the desktop, and the Settings it
// opens float whole beside tiled windows, as setup does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "platform_wayland/sway_session.h"
#include "support/ends_with_test.h"
#include "support/exec_program.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

std::filesystem::path buildDir() {
  const char* value = std::getenv("TAVRIN_BUILD_DIR");
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

class TavrinOnSwayTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (tavrin_ <= 0) return;
    ::kill(tavrin_, SIGKILL);
    ::waitpid(tavrin_, nullptr, 0);
  }

  // `tavrin` in the session's environment (less the Wayland socket when `wayland` is false).
  void start(bool wayland) { tavrin_ = spawn(wayland, "tavrin.err"); }

  // Runs in the development layout on the build's stand-in engine: set up, so no setup window opens.
  void useBuildEngine() {
    writeFile(scratch_ / "config.json", "{\"project_root\": \"" + (buildDir() / "engine").string() +
                                            "\", \"sandbox\": \"" + (buildDir() / "tavrin-sandbox").string() + "\"}");
    extra_ = {"VEMO_DICTATION_CONFIG=" + (scratch_ / "config.json").string()};
  }

  pid_t spawn(bool wayland, const std::string& errorsFile) {
    std::vector<std::string> environment = {
        "HOME=" + (scratch_ / "user").string(), "PATH=/usr/bin:/bin", "TMPDIR=" + scratch_.path().string(),
        "DISPLAY=" + sway_.xDisplay(), "TAVRIN_STATUS_FILE=" + (scratch_ / "status.txt").string()};
    environment.insert(environment.end(), extra_.begin(), extra_.end());
    if (wayland) {
      environment.push_back("WAYLAND_DISPLAY=" + sway_.waylandSocket());
      environment.push_back("SWAYSOCK=" + sway_.swaySocket());
    }
    const std::string errors = (scratch_ / errorsFile).string();
    const std::string program = (buildDir() / "tavrin").string();
    const pid_t test = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    endWithTest(test);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::dup2(err, 1);
    execProgram({program}, environment, false);
  }

  std::string errors() const { return readFile(scratch_ / "tavrin.err"); }

  // Each window in sway's tree, and whether it floats.
  void forEachWindow(const std::function<void(const nlohmann::json&, bool floating)>& visit) {
    const auto tree = sway_.run({"swaymsg", "-s", sway_.swaySocket(), "-t", "get_tree", "-r"});
    if (!tree) return;
    std::function<void(const nlohmann::json&, bool)> walk = [&](const nlohmann::json& node, bool floating) {
      if (!node.is_object()) return;
      if (node.contains("pid")) visit(node, floating);
      for (const char* key : {"nodes", "floating_nodes"}) {
        const auto children = node.find(key);
        if (children == node.end() || !children->is_array()) continue;
        for (const auto& child : *children) walk(child, floating || std::string(key) == "floating_nodes");
      }
    };
    walk(nlohmann::json::parse(*tree, nullptr, false), false);
  }

  // Our windows by title: their size on screen and whether they float.
  struct Shown {
    int width = 0;
    int height = 0;
    bool floating = false;
  };
  std::map<std::string, Shown> tavrinWindows() {
    std::map<std::string, Shown> found;
    forEachWindow([&](const nlohmann::json& node, bool floating) {
      const auto properties = node.find("window_properties");
      if (properties == node.end() || properties->value("class", "") != "Tavrin" || !node.contains("rect")) return;
      found[node.value("name", "")] = {node["rect"].value("width", 0), node["rect"].value("height", 0), floating};
    });
    return found;
  }

  int nativeWindows(const std::string& appId) {
    int count = 0;
    forEachWindow([&](const nlohmann::json& node, bool) {
      if (node.value("app_id", nlohmann::json()).is_string() && node["app_id"] == appId) ++count;
    });
    return count;
  }

  // Three terminals share the screen, a column each.
  void tileThreeTerminals() {
    for (int i = 0; i < 3; ++i) sway_.spawn({"foot", "cat"}, "foot-" + std::to_string(i) + ".log");
    ASSERT_TRUE(waitFor([&] { return nativeWindows("foot") == 3; }, 20))
        << sway_.run({"swaymsg", "-s", sway_.swaySocket(), "-t", "get_tree", "-r"}).value_or("no tree")
        << readFile(sway_.folder() / "foot-0.log");
  }

  TempDir scratch_;
  SwaySession sway_{scratch_.path(), "output HEADLESS-1 resolution 1280x800\n"};
  pid_t tavrin_ = -1;
  std::vector<std::string> extra_;
};

TEST_F(TavrinOnSwayTest, InASwaySessionTheWaylandDesktopServesNativeWindows) {
  ASSERT_TRUE(sway_.running()) << sway_.log();
  start(true);
  EXPECT_TRUE(waitFor(
      [&] {
        return errors().find("tavrin: wayland: clipboard=data-control keystroke=virtual-keyboard front=sway") !=
               std::string::npos;
      },
      20))
      << errors();
}

// Three terminals leave a tiled window a column far narrower than Settings'
// minimum (760 × 500 points): Settings must float whole, as setup (fixed in
// size) does from the start.
TEST_F(TavrinOnSwayTest, SetupFloatsWholeBesideTiledWindows) {
  ASSERT_TRUE(sway_.running()) << sway_.log();
  ASSERT_NO_FATAL_FAILURE(tileThreeTerminals());
  start(true);
  ASSERT_TRUE(waitFor([&] { return tavrinWindows().contains("Set Up Tavrin"); }, 30)) << errors();
  const Shown setup = tavrinWindows().at("Set Up Tavrin");
  EXPECT_TRUE(setup.floating);
  EXPECT_GE(setup.width, 780);
}

TEST_F(TavrinOnSwayTest, ASecondStartReachesTheRunningOneWhoseSettingsFloatWhole) {
  ASSERT_TRUE(sway_.running()) << sway_.log();
  ASSERT_NO_FATAL_FAILURE(tileThreeTerminals());
  useBuildEngine();
  start(true);
  const auto listening = scratch_ / "user/.local/share/tavrin/reopen.socket";
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(listening); }, 30)) << errors();

  const pid_t second = spawn(true, "second.err");
  int status = 0;
  ASSERT_TRUE(waitFor([&] { return ::waitpid(second, &status, WNOHANG) == second; }, 20));
  const std::string said = readFile(scratch_ / "second.err");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_NE(said.find("already running"), std::string::npos) << said;
  EXPECT_EQ(said.find("wayland"), std::string::npos) << "the second start connected to the compositor: " << said;

  ASSERT_TRUE(waitFor(
      [&] {
        const auto shown = tavrinWindows();
        const auto settings = shown.find("Tavrin");
        return settings != shown.end() && settings->second.floating && settings->second.width >= 760;
      },
      30))
      << sway_.run({"swaymsg", "-s", sway_.swaySocket(), "-t", "get_tree"}).value_or("no tree") << errors();
  EXPECT_GE(tavrinWindows().at("Tavrin").height, 500);
}

TEST_F(TavrinOnSwayTest, WithoutTheWaylandSocketOnlyTheX11DesktopRuns) {
  ASSERT_TRUE(sway_.running()) << sway_.log();
  start(false);
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(scratch_ / "status.txt"); }, 20))
      << errors();
  EXPECT_EQ(errors().find("tavrin: wayland:"), std::string::npos) << errors();
}

}  // namespace
}  // namespace tavrin::testing
