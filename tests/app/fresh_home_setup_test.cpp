// A fresh home, end to end with the stand-in setup tool, on the program as
// people start it: `build/tavrin` from the build folder, and the program
// installed into a scratch prefix and started through its link on PATH. The
// first launch asks for setup and presents its window, whose flow runs
// check, edition, install (the engine becomes ready), permissions and done
// on the real runner. The next run of the program passes its health check and
// types the hello take's words, and an armed calibration keeps its sample; an
// interpreter that cannot run makes it ask for a repair, and no interpreter
// at all for setup.
#include <functional>

#include <nlohmann/json.hpp>

#include "app/app_assembly.h"
#include "platform/keyboard/keyboard.h"
#include "platform/run_loop.h"
#include "support/desktop_reset.h"
#include "support/program_layout.h"
#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Where the program is started from.
enum class Started { fromBuild, installed };

class FreshHomeSetupTest : public TavrinRunFixture, public ::testing::WithParamInterface<Started> {
 protected:
  FreshHomeSetupTest() { testing::resetDesktop(); }
  ~FreshHomeSetupTest() override { testing::resetDesktop(); }

  fs::path setupData() const { return data(); }

  // The program the run starts, and the folder it is laid out in.
  void chooseProgram() {
    if (GetParam() == Started::fromBuild) {
      programFolder_ = buildDir();
      program_ = buildDir() / "tavrin";
      return;
    }
    programFolder_ = installBuild(home_ / "prefix", home_.path());
    ASSERT_FALSE(programFolder_.empty()) << readFile(home_ / "install.txt");
    program_ = home_ / "prefix/bin/tavrin";
  }

  // The first launch and the scripted flow, in this process on the real runner.
  void firstRun() {
    DiagnosticsLog log(home_ / "first-logs");
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin"};
    options.paths = programPaths(programFolder_, user());
    options.log = &log;
    options.preferences = platform::Preferences("com.test.tavrin.setup", home_ / "prefs");
    // The stand-in tool checks a 6 GB machine, not the one the test runs on:
    // it offers Lite whatever the host's memory.
    writeFile(setupData() / "setup-fault.json", R"({"check": {"ram_gb": 6}})");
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
  int launchOn(const std::string& desktop, const std::string& flags = "") {
    writeFile(home_ / "desktop.json", desktop);
    return launch("desktop.json", {"TAVRIN_STATUS_FILE=" + shellQuoted(home_ / "status.txt")}, flags);
  }

  fs::path programFolder_;
};

TEST_P(FreshHomeSetupTest, SetupThenAHealthyLaunchTypesTheHelloTake) {
  ASSERT_TRUE(fs::exists(buildDir() / "tavrin")) << "no executable in " << buildDir();
  ASSERT_EQ(std::system("command -v text2wave >/dev/null 2>&1"), 0) << "festival is not installed";
  chooseProgram();
  if (HasFatalFailure()) return;
  // Started on the fresh home, the program asks for setup.
  ASSERT_EQ(launchOn(R"({"systemEvents": [{"at": 3.0, "event": "quit"}]})"), 0) << errors();
  EXPECT_NE(readFile(home_ / "status.txt").find("Finish setting up Tavrin"), std::string::npos)
      << readFile(home_ / "status.txt") << "\n" << log();
  firstRun();
  if (HasFatalFailure()) return;

  // The hello take, spoken, on the home the flow set up.
  fs::copy_file(sourceDir() / "examples/hello-take.json", home_ / "hello-take.json");
  ASSERT_TRUE(speak(sourceDir() / "examples/hello-take.txt", home_ / "hello-take.wav"));
  // Long dictation is on in bundle mode and its capture starts later after
  // the press: the second tap comes a second later than the demo's, so the
  // whole sentence is recorded.
  auto desktop = nlohmann::json::parse(readFile(home_ / "hello-take.json"));
  desktop["keyEvents"][1]["at"] = 5.0;
  ASSERT_EQ(launchOn(desktop.dump()), 0) << errors();
  const std::string lines = log();
  EXPECT_NE(lines.find("setup     health status=0"), std::string::npos) << lines;
  const auto result = nlohmann::json::parse(lastLine(output()), nullptr, false);
  ASSERT_TRUE(result.is_object()) << errors();
  // Bundle mode takes the long-dictation road, where the stand-in recogniser
  // may hear one short word differently ("is" as "as"): every other word lands.
  const auto said = words(readFile(sourceDir() / "examples/hello-take.txt"));
  const auto typed = words(result.value("received", ""));
  ASSERT_EQ(typed.size(), said.size()) << result.dump() << "\n" << lines;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < said.size(); ++i) differing += typed[i] != said[i];
  EXPECT_LE(differing, 1U) << result.dump();

  // Calibration on the same install: the armed take keeps one sample with its transcript and types nothing.
  desktop["finish"]["expectText"] = false;
  ASSERT_EQ(launchOn(desktop.dump(), "--arm-calibration"), 0) << errors();
  const auto calibrated = nlohmann::json::parse(lastLine(output()), nullptr, false);
  ASSERT_TRUE(calibrated.is_object()) << errors();
  EXPECT_EQ(calibrated.value("received", "?"), "");
  std::vector<fs::path> samples;
  for (const auto& entry : fs::directory_iterator(data() / "calibration")) samples.push_back(entry.path());
  ASSERT_EQ(samples.size(), 1U);
  EXPECT_EQ(words(readFile(samples.front() / "transcript-auto.txt")).size(), said.size())
      << readFile(samples.front() / "transcript-auto.txt");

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
    ASSERT_EQ(launchOn(R"({"systemEvents": [{"at": 6.0, "event": "quit"}]})"), 0) << errors();
    EXPECT_NE(readFile(home_ / "status.txt").find(c.headline), std::string::npos)
        << readFile(home_ / "status.txt") << "\n" << log();
    if (c.logged != nullptr) {
      EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Program, FreshHomeSetupTest, ::testing::Values(Started::fromBuild, Started::installed),
                         [](const ::testing::TestParamInfo<Started>& info) {
                           return info.param == Started::fromBuild ? std::string("FromTheBuild")
                                                                   : std::string("Installed");
                         });

}  // namespace
}  // namespace tavrin::testing
