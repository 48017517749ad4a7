// A fresh home in bundle mode, end to end with the stand-in setup tool. The
// first launch asks for setup and presents its window, whose flow runs
// check, edition, install (the engine becomes ready), permissions and done
// on the real runner. The next run of `tavrin` passes its health check and
// types the hello take's words; an interpreter that cannot run makes it ask
// for a repair, and no interpreter at all for setup.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/app_assembly.h"
#include "platform/keyboard/keyboard.h"
#include "platform/run_loop.h"
#include "support/desktop_reset.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

fs::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? fs::path(value) : fs::path();
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::vector<std::string> words(const std::string& text) {
  std::string plain;
  for (unsigned char c : text) plain += std::isalnum(c) ? char(std::tolower(c)) : ' ';
  std::istringstream in(plain);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::string lastLine(const std::string& text) {
  std::istringstream lines(text);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) last = line;
  }
  return last;
}

class FreshHomeSetupTest : public ::testing::Test {
 protected:
  FreshHomeSetupTest() : build_(fromEnvironment("TAVRIN_BUILD_DIR")), source_(fromEnvironment("TAVRIN_SOURCE_DIR")) {
    testing::resetDesktop();
  }
  ~FreshHomeSetupTest() override { testing::resetDesktop(); }

  fs::path user() const { return home_ / "user"; }
  fs::path setupData() const { return user() / "Library/Application Support/VemoVantle"; }
  std::string log() const { return readFile(user() / "Library/Logs/VemoVantle/vemovantle.log"); }

  // The first launch and the scripted flow, in this process on the real runner.
  void firstRun() {
    DiagnosticsLog log(home_ / "first-logs");
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin"};
    options.paths = DictationPaths({}, user().string(), (build_ / "Resources").string(), std::nullopt);
    options.log = &log;
    options.preferences = platform::Preferences("com.test.tavrin.setup", home_ / "prefs");
    Dictation controller(std::move(options));
    ASSERT_TRUE(controller.paths.bundleMode());
    platform::Keyboard keyboard;
    auto assembly = assembleApplication(controller, keyboard, AssemblyOptions{});
    int engineReady = 0;
    SetupFlow& flow = assembly->setup().flow();
    const auto ready = flow.engineReady;
    flow.engineReady = [&engineReady, ready] {
      ++engineReady;
      if (ready) ready();
    };

    controller.services.setup.launchSetupCheck();
    EXPECT_EQ(controller.statusLine.headline, "Finish setting up Tavrin");
    EXPECT_EQ(controller.statusLine.action, std::optional<std::string>("showSetup"));
    ASSERT_TRUE(assembly->setup().hasWindow());
    ASSERT_TRUE(flow.started());  // presenting the window starts the flow

    auto& loop = platform::RunLoop::main();
    auto settled = [&flow] { return !flow.running() && !flow.probing(); };
    ASSERT_TRUE(loop.runUntil(settled, 120)) << flow.detail();
    ASSERT_EQ(flow.state(SetupPhase::check), SetupStepState::done) << flow.failureText();
    ASSERT_TRUE(flow.edition());
    ASSERT_TRUE(flow.chooseEdition(*flow.edition()));
    ASSERT_EQ(flow.install(true, false, std::nullopt), std::nullopt);
    ASSERT_TRUE(loop.runUntil([&flow] { return flow.phase() != SetupPhase::model && !flow.running(); }, 300))
        << flow.detail();
    EXPECT_EQ(flow.phase(), SetupPhase::permissions) << flow.failureText();
    EXPECT_EQ(engineReady, 1);
    // The setup prompt ends with the install; the worker's own status shows again.
    EXPECT_NE(controller.statusLine.headline, "Finish setting up Tavrin");
    EXPECT_EQ(controller.statusLine.headline, controller.statusLine.base.headline);
    flow.continuePermissions();
    EXPECT_EQ(flow.phase(), SetupPhase::done);
    EXPECT_TRUE(controller.paths.engineInstalled());
    controller.services.setup.cancelRunners();
  }

  // One run of the real executable on the same home in bundle mode.
  int launch(const std::string& desktop) {
    writeFile(home_ / "desktop.json", desktop);
    const std::string command = "cd " + quoted(home_.path()) + " && timeout 120 env -i HOME=" + quoted(user()) +
                                " PATH=/usr/bin:/bin TMPDIR=" + quoted(home_.path()) +
                                " TAVRIN_DESKTOP=" + quoted(home_ / "desktop.json") +
                                " TAVRIN_STATUS_FILE=" + quoted(home_ / "status.txt") + " " + quoted(build_ / "tavrin") +
                                " > out.txt 2> err.txt";
    return std::system(command.c_str());
  }

  fs::path build_;
  fs::path source_;
  TempDir home_;
};

TEST_F(FreshHomeSetupTest, SetupThenAHealthyLaunchTypesTheHelloTake) {
  ASSERT_TRUE(fs::exists(build_ / "tavrin")) << "no executable in " << build_;
  ASSERT_EQ(std::system("command -v text2wave >/dev/null 2>&1"), 0) << "festival is not installed";
  firstRun();
  if (HasFatalFailure()) return;

  // The hello take, spoken, on the home the flow set up.
  fs::copy_file(source_ / "examples/hello-take.json", home_ / "hello-take.json");
  const std::string speak = "text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -o " + quoted(home_ / "hello-take.wav") +
                            " " + quoted(source_ / "examples/hello-take.txt");
  ASSERT_EQ(std::system(speak.c_str()), 0);
  // Long dictation is on in bundle mode and its capture starts later after
  // the press: the second tap comes a second later than the demo's, so the
  // whole sentence is recorded.
  auto desktop = nlohmann::json::parse(readFile(home_ / "hello-take.json"));
  desktop["keyEvents"][1]["at"] = 5.0;
  ASSERT_EQ(launch(desktop.dump()), 0) << readFile(home_ / "err.txt");
  const std::string lines = log();
  EXPECT_NE(lines.find("setup     health status=0"), std::string::npos) << lines;
  const auto result = nlohmann::json::parse(lastLine(readFile(home_ / "out.txt")), nullptr, false);
  ASSERT_TRUE(result.is_object()) << readFile(home_ / "err.txt");
  // Bundle mode takes the long-dictation road, where the stand-in recogniser
  // may hear one short word differently ("is" as "as"): every other word lands.
  const auto said = words(readFile(source_ / "examples/hello-take.txt"));
  const auto typed = words(result.value("received", ""));
  ASSERT_EQ(typed.size(), said.size()) << result.dump() << "\n" << lines;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < said.size(); ++i) differing += typed[i] != said[i];
  EXPECT_LE(differing, 1U) << result.dump();

  // A broken install. Without the interpreter the engine is not installed
  // at all; an interpreter that cannot run fails the health check.
  // A worker that cannot run shows its own transient problem too, before or
  // after the health check's finding: the repair prompt must stand.
  struct Case {
    const char* name;
    std::function<void(const fs::path& python)> breakIt;
    const char* headline;
    const char* logged;
  };
  const Case cases[] = {
      {"not executable",
       [](const fs::path& python) {
         fs::remove(python);
         writeFile(python, "");
         fs::permissions(python, fs::perms::owner_read | fs::perms::owner_write);
       },
       "Tavrin needs a repair", "setup     health-failed"},
      {"removed", [](const fs::path& python) { fs::remove(python); }, "Finish setting up Tavrin", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.breakIt(setupData() / "envs/asr/bin/python");
    ASSERT_EQ(launch(R"({"systemEvents": [{"at": 6.0, "event": "quit"}]})"), 0) << readFile(home_ / "err.txt");
    EXPECT_NE(readFile(home_ / "status.txt").find(c.headline), std::string::npos)
        << readFile(home_ / "status.txt") << "\n" << log();
    if (c.logged != nullptr) {
      EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
