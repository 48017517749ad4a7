// What the program says, and with which exit status, when it can't do what
// it was started for: a home or data folder it can't write, a broken app
// config, an engine or a sandbox tool that is not where the config names it,
// and a scripted take that typed nothing. Each run is the real executable,
// started on the stand-in desktop with a cleared environment in a private
// scratch folder. The cases a root user would pass anyway run as the
// unprivileged user "nobody" when the test is root, and a read-only home is
// a read-only bind mount in a mount namespace of the run's own.
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform_x11/xvfb_server.h"
#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNobody = "65534";

class FailuresSaidTest : public ::testing::Test {
 protected:
  struct Run {
    int status = -1;
    std::string out;
    std::string err;
  };

  FailuresSaidTest() {
    // Reachable by the unprivileged runs; still private to this test's folder.
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(tmp());
    fs::permissions(tmp(), fs::perms::all);
    writeFile(scratch_ / "quit.json", R"({"frontApplication": {"pid": 4242, "bundleIdentifier": "com.example.notes",
                                          "name": "Notes"}, "systemEvents": [{"at": 1.5, "event": "quit"}],
                                          "finish": {"settle": 0.5, "timeout": 30}})");
  }
  ~FailuresSaidTest() override {
    // A folder made unreadable for a case must not outlive the test.
    for (const auto& folder : locked_) {
      std::error_code ignored;
      fs::permissions(folder, fs::perms::owner_all, ignored);
    }
  }

  fs::path tmp() const { return scratch_ / "tmp"; }
  fs::path home() const { return scratch_ / "home"; }

  // Runs tavrin on the desktop file `desktop` (none: the desktop DISPLAY
  // names) with exactly `environment` besides PATH and TMPDIR, behind
  // `wrapper` when given.
  Run launch(const std::vector<std::string>& environment, const std::string& wrapper = "",
             const std::string& desktop = "quit.json") {
    std::string line = "env -i PATH=/usr/bin:/bin TMPDIR=" + shellQuoted(tmp()) +
                       " TAVRIN_STATUS_FILE=" + shellQuoted(tmp() / "status.txt");
    if (!desktop.empty()) line += " TAVRIN_DESKTOP=" + shellQuoted(scratch_ / desktop);
    for (const auto& entry : environment) line += " " + entry;
    line += " " + shellQuoted(buildDir() / "tavrin");
    if (!wrapper.empty()) line = wrapper + " " + line;
    const std::string command = "cd " + shellQuoted(scratch_.path()) + " && timeout 120 " + line + " > " +
                                shellQuoted(scratch_ / "out.txt") + " 2> " + shellQuoted(scratch_ / "err.txt");
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(scratch_ / "out.txt"), readFile(scratch_ / "err.txt")};
  }

  // The run as the unprivileged user when this test is root, so permissions hold.
  static std::string unprivileged() {
    if (::geteuid() != 0) return "";
    return std::string("setpriv --reuid=") + kNobody + " --regid=" + kNobody + " --clear-groups";
  }

  // A folder no one but root may enter, put back when the test ends.
  void lock(const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::none);
    locked_.push_back(folder);
  }

  std::string status() const { return readFile(tmp() / "status.txt"); }

  // An app config naming the build's engine and sandbox unless a test names others.
  fs::path config(const std::string& root, const std::string& sandbox) {
    const fs::path file = scratch_ / "config.json";
    writeFile(file, nlohmann::json{{"project_root", root}, {"sandbox", sandbox}}.dump());
    return file;
  }

  TempDir scratch_;
  std::vector<fs::path> locked_;
};

// Which folder and why, exit status 1, and nothing started: no line from a
// script that never ran.
TEST_F(FailuresSaidTest, AHomeOrDataFolderThatCannotBeWrittenIsNamedWithTheSystemsReason) {
  ASSERT_TRUE(fs::exists(buildDir() / "tavrin")) << "no executable in " << buildDir();
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string home;      // HOME; empty: unset
    std::string wrapper;   // how the run is started
    std::string expected;  // the line on standard error
  };
  const std::string h = home().string();
  const std::string readOnly = "unshare --map-root-user --mount sh -c 'mount --bind " + h + " " + h +
                               " && mount -o remount,bind,ro " + h + " " + h + " && exec \"$0\" \"$@\"'";
  const std::vector<Case> cases = {
      {"missing home that can't be made", [this] { lock(home()); }, h + "/absent", unprivileged(),
       "tavrin: can't write the data folder " + h + "/absent/.local/share/tavrin: the home folder " + h +
           "/absent: Permission denied\n"},
      {"file in place of ~/.local", [this] { writeFile(home() / ".local", "not a folder"); }, h, "",
       "tavrin: can't write the data folder " + h + "/.local/share/tavrin: " + h + "/.local: Not a directory\n"},
      {"file in place of the data folder",
       [this] { writeFile(home() / ".local/share/tavrin", "not a folder"); }, h, "",
       "tavrin: can't write the data folder " + h + "/.local/share/tavrin: Not a directory\n"},
      {"read-only home", [this] { fs::create_directories(home()); }, h, readOnly,
       "tavrin: can't write the data folder " + h + "/.local/share/tavrin: " + h +
           "/.local: Read-only file system\n"},
      {"home of mode 000", [this] { lock(home()); }, h, unprivileged(),
       "tavrin: can't write the data folder " + h + "/.local/share/tavrin: " + h + "/.local: Permission denied\n"},
      {"data folder of mode 000", [this] {
         fs::create_directories(home() / ".local/share");
         fs::permissions(home(), fs::perms::all);
         fs::permissions(home() / ".local", fs::perms::all);
         fs::permissions(home() / ".local/share", fs::perms::all);
         lock(home() / ".local/share/tavrin");
       },
       h, unprivileged(), "tavrin: can't write the data folder " + h + "/.local/share/tavrin: Permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& folder : locked_) fs::permissions(folder, fs::perms::owner_all);
    locked_.clear();
    fs::remove_all(home());
    c.prepare();
    const Run run = launch({"HOME=" + shellQuoted(c.home)}, c.wrapper);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, c.expected);
    EXPECT_EQ(run.out, "");
  }
}

// On a person's desktop the same is said, before anything shows: never
// "already running" for a folder that can't be written.
TEST_F(FailuresSaidTest, OnARealDesktopTooTheFolderIsNamedAndNotAnotherCopy) {
  XvfbServer xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  writeFile(home() / ".local", "not a folder");
  const Run run = launch({"HOME=" + shellQuoted(home()), "DISPLAY=" + xvfb.display()}, "", "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tavrin: can't write the data folder " + home().string() + "/.local/share/tavrin: " +
                         home().string() + "/.local: Not a directory\n");
}

// Without HOME the home is the user database's; for "nobody" that folder does
// not exist. Only root can start a run as another user.
TEST_F(FailuresSaidTest, AnUnsetHomeSaysWhereTheHomeFolderCameFrom) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can start the run as \"nobody\" (an unset HOME is the caller's own home otherwise)";
  }
  const Run run = launch({}, unprivileged());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err,
            "tavrin: can't write the data folder /nonexistent/.local/share/tavrin: the home folder /nonexistent: "
            "Permission denied (HOME is not set; the home folder /nonexistent is the user database's)\n");
}

// Nothing is offered for a config that is broken: the program says which file
// and what is wrong with it, and does not start.
TEST_F(FailuresSaidTest, ABrokenAppConfigIsNamedAndNothingStarts) {
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // none: no file
    std::string expected;                 // standard error after the file's name
  };
  const std::vector<Case> cases = {
      {"not JSON", R"({"project_root": )",
       " (VEMO_DICTATION_CONFIG) is broken: parse error at line 1, column 18: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal; fix it or remove it\n"},
      {"an array", R"(["project_root"])",
       " (VEMO_DICTATION_CONFIG) is broken: its top level is not a JSON object; fix it or remove it\n"},
      {"missing", std::nullopt, " (VEMO_DICTATION_CONFIG) can't be read: No such file or directory\n"},
  };
  const fs::path file = scratch_ / "app-config.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.contents) writeFile(file, *c.contents);
    fs::create_directories(home());
    const Run run = launch({"HOME=" + shellQuoted(home()), "VEMO_DICTATION_CONFIG=" + shellQuoted(file)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tavrin: the app config " + file.string() + c.expected);
    EXPECT_EQ(run.out, "");
    // No setup was offered: the program never came up to show a status.
    EXPECT_FALSE(fs::exists(tmp() / "status.txt"));
  }
}

// The engine's folder or the sandbox tool missing where the config names
// them: the status line says so from the launch on (no worker exiting again
// and again), and a take says why it got no text.
TEST_F(FailuresSaidTest, AMissingEngineOrSandboxToolIsNamedAtLaunchAndByTheTake) {
  ASSERT_EQ(std::system("command -v text2wave >/dev/null 2>&1"), 0) << "festival is not installed";
  fs::copy_file(sourceDir() / "examples/hello-take.json", scratch_ / "hello-take.json");
  ASSERT_TRUE(speak(sourceDir() / "examples/hello-take.txt", scratch_ / "hello-take.wav"));
  const std::string engine = (buildDir() / "engine").string();
  const std::string sandbox = (buildDir() / "tavrin-sandbox").string();
  const std::string missing = (scratch_ / "missing").string();
  struct Case {
    const char* name;
    std::string root;
    std::string sandbox;
    std::string status;      // the status line after the launch
    std::string logged;      // the log's refusal
  };
  const std::vector<Case> cases = {
      {"engine", missing, sandbox,
       "The speech engine is missing — " + missing + ": No such file or directory",
       "spawn-refused reason=engine-missing path=" + missing},
      {"sandbox tool", engine, missing,
       "The speech engine couldn't start — No sandbox tool: " + missing + ": No such file or directory",
       "spawn-refused reason=sandbox-missing path=" + missing},
  };
  const std::string saved = " · Your recording is saved. Click to try again";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home());
    fs::create_directories(home());
    const std::vector<std::string> environment = {"HOME=" + shellQuoted(home()),
                                                  "VEMO_DICTATION_CONFIG=" + shellQuoted(config(c.root, c.sandbox))};
    const Run launched = launch(environment);
    EXPECT_EQ(launched.status, 0) << launched.err;
    EXPECT_EQ(status(), "Tavrin · " + c.status + "\n");
    const std::string log = readFile(home() / ".local/state/tavrin/vemovantle.log");
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(log.find("worker    spawn "), std::string::npos) << "a worker was started";

    // The demo's take on the same layout: it expects text, so it fails, and says why.
    const Run take = launch(environment, "", "hello-take.json");
    EXPECT_EQ(take.status, 1);
    EXPECT_EQ(status(), "Tavrin · " + c.status + saved + "\n");
    EXPECT_EQ(take.err, "tavrin: desktop script: nothing was typed; the status line reads \"" + c.status + saved +
                            "\"\n");
    const auto result = nlohmann::json::parse(lastLine(take.out), nullptr, false);
    EXPECT_EQ(result.value("received", "?"), "") << take.out;
  }
}

// The demo's desktop is a check: a take that typed nothing (here the
// microphone hears silence) ends the run with status 1, and says so.
TEST_F(FailuresSaidTest, ADemoTakeThatTypedNothingExitsWithStatusOne) {
  auto desktop = nlohmann::json::parse(readFile(sourceDir() / "examples/hello-take.json"));
  ASSERT_TRUE(desktop["finish"].value("expectText", false)) << "the demo is not a check";
  desktop.erase("microphoneAudio");
  writeFile(scratch_ / "silent.json", desktop.dump());
  fs::create_directories(home());
  const Run run = launch({"HOME=" + shellQuoted(home()),
                          "VEMO_DICTATION_CONFIG=" + shellQuoted(config((buildDir() / "engine").string(),
                                                                        (buildDir() / "tavrin-sandbox").string()))},
                         "", "silent.json");
  EXPECT_EQ(run.status, 1);
  const auto result = nlohmann::json::parse(lastLine(run.out), nullptr, false);
  ASSERT_TRUE(result.is_object()) << run.out;
  EXPECT_EQ(result.value("received", "?"), "");
  EXPECT_EQ(run.err.rfind("tavrin: desktop script: nothing was typed; the status line reads \"", 0), 0u) << run.err;
}

}  // namespace
}  // namespace tavrin::testing
