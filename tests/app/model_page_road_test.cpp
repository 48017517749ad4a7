// The Model page's changes as a user meets them, on the application's own
// road (the composition root) on the build's own layout, with the real setup
// runner and the stand-in setup tool: first-run setup installs Lite with
// punctuation; the Model page switches to Pro and back, turns the AI add-on
// on and off, and adds a Lite language pack. After each, the places that
// show it agree, and a new assembly on the same home (a restart) keeps it.
#include <gtest/gtest.h>

#include "app/app_assembly.h"
#include "platform/desktop/permissions.h"
#include "platform/stand_in_machine.h"
#include "platform/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/popup_button.h"
#include "models/engine_facts.h"
#include "settings/settings_model_page.h"
#include "setup/edition_sizes.h"
#include "setup/setup_process.h"
#include "setup_window/setup_window_controller.h"
#include "support/program_layout.h"
#include "support/temp_dir.h"
#include "ui_kit/buttons.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

class ModelPageRoadTest : public ::testing::Test {
 protected:
  ModelPageRoadTest() {
    platform::Application::shared().resetForTesting();
    platform::MicrophonePermission::shared().reset();
    platform::AccessibilityTrust::shared().reset();
    log_ = std::make_unique<DiagnosticsLog>(home_.path() / "logs");
  }
  ~ModelPageRoadTest() override { shutDown(); }

  // One launch of the application on the home, on the build's own layout.
  void assemble() {
    shutDown();
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin"};
    options.paths = testing::buildPaths(home_.path());
    options.log = log_.get();
    options.preferences = platform::Preferences("com.test.tavrin.model", home_.path() / "prefs");
    options.machine = machine_.facts();
    controller_ = std::make_unique<Dictation>(std::move(options));
    assembly_ = assembleApplication(*controller_, platform::Keyboard::shared());
  }
  void shutDown() {
    if (!assembly_) return;
    assembly_->setup().cancelRunnersAndWait(8.0);
    SetupProcess::cancelAllAndWait(8.0);
    assembly_.reset();
    controller_.reset();
  }

  bool pumpUntil(const std::function<bool()>& done, double seconds) {
    return platform::RunLoop::main().runUntil(done, seconds);
  }

  // First-run setup through the flow the setup window shows.
  void setUpLite() {
    controller_->services.setup.launchSetupCheck();
    SetupFlow& flow = assembly_->setup().flow();
    auto settled = [&flow] { return !flow.running() && !flow.probing(); };
    ASSERT_TRUE(pumpUntil(settled, 120)) << flow.detail();
    ASSERT_TRUE(flow.chooseEdition("lite"));
    ASSERT_TRUE(pumpUntil(settled, 60)) << "the Lite terms are read";
    ASSERT_EQ(flow.install(true, true, std::nullopt), std::nullopt);
    ASSERT_TRUE(pumpUntil([&flow] { return flow.phase() != SetupPhase::model && !flow.running(); }, 300))
        << flow.detail();
    ASSERT_EQ(flow.phase(), SetupPhase::permissions) << flow.failureText();
    flow.continuePermissions();
  }

  // What each place says is installed, as the user reads it.
  struct Reading {
    std::string facts;     // the engine facts
    std::string modelPage; // the edition the Model page marks "In use"
    std::string advanced;  // the Advanced page's speech model
    std::string setup;     // the edition the setup window marks as chosen
    bool operator==(const Reading&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Reading& reading) {
      return out << "facts " << reading.facts << ", Model page " << reading.modelPage << ", Advanced "
                 << reading.advanced << ", setup window " << reading.setup;
    }
  };
  Reading read() {
    Reading reading;
    reading.facts = assembly_->models().facts().installedEdition();
    controller_->services.windows.showSettings();
    SettingsRegistry& registry = assembly_->settings().window().registry();
    // The installed edition's row has no button; the other one has.
    const bool liteButton = registry.view(SettingsModelPage::rowButtonView("lite")) != nullptr;
    const bool proButton = registry.view(SettingsModelPage::rowButtonView("pro")) != nullptr;
    reading.modelPage = liteButton == proButton ? "?" : (liteButton ? "pro" : "lite");
    if (auto* popup = registry.popup("model"); popup && !popup->itemTitles().empty()) {
      reading.advanced = popup->itemTitles().front();
    }
    controller_->perform("showSetup");
    auto* window = dynamic_cast<SetupWindowController*>(assembly_->setup().window());
    if (!window) return reading;
    SetupFlow& flow = window->flow();
    pumpUntil([&flow] { return !flow.running() && !flow.probing(); }, 60);
    window->render();
    // On the check page the chosen card is marked; past it, the pages follow the flow's edition.
    if (window->page() == SetupWindowPage::check) {
      for (const auto& [id, card] : window->views().editionCards) {
        if (card.title->stringValue().rfind("◉", 0) == 0) reading.setup = id;
      }
    } else {
      reading.setup = flow.edition().value_or("");
    }
    return reading;
  }

  // Launched on a machine the stand-in tool is told can run Pro too, and set
  // up with Lite.
  void launchAndSetUpLite() {
    assemble();
    testing::writeFile(fs::path(controller_->paths.setupData()) / "setup-fault.json",
                       R"({"check": {"pro_available": true}})");
    setUpLite();
  }

  // A restart: a new assembly on the same home, whose launch check passes.
  void restart() {
    assemble();
    controller_->services.setup.launchSetupCheck();
    SetupFlow& flow = assembly_->setup().flow();
    pumpUntil([&flow] { return !flow.running() && !flow.probing(); }, 60);
    EXPECT_EQ(controller_->statusLine.headline, controller_->statusLine.base.headline) << "the launch check passed";
  }

  // The Model page's switch to `edition`, agreed to, to its end.
  void switchTo(const std::string& edition) {
    auto port = assembly_->models().settingsPort();
    controller_->services.windows.showSettings();
    controller_->preferences.set("licenceAccepted." + edition, true);
    port.requestModelSwitch(edition);
    ASSERT_TRUE(port.switchRunning()) << port.switchMessage();
    ASSERT_TRUE(pumpUntil([&] { return !port.switchRunning(); }, 180)) << port.switchMessage();
    ASSERT_FALSE(port.switchFailed()) << port.switchMessage();
    EXPECT_EQ(port.switchMessage(), "Now using " + EngineFacts::editionTitle(edition));
  }

  // Every place that shows the edition, as `read` gives them, shows `edition`.
  static Reading everywhere(const std::string& edition) {
    return Reading{edition, edition, EngineFacts::editionTitle(edition), edition};
  }

  // An AI run (install or removal) from the Model page, to its end.
  void runAI(const std::function<void()>& start) {
    auto port = assembly_->models().settingsPort();
    start();
    ASSERT_TRUE(port.aiRunning()) << port.aiNote();
    ASSERT_TRUE(pumpUntil([&] { return !port.aiRunning(); }, 120)) << port.aiNote();
  }

  testing::TempDir home_;
  platform::StandInMachine machine_;
  std::unique_ptr<DiagnosticsLog> log_;
  std::unique_ptr<Dictation> controller_;
  std::unique_ptr<AppAssembly> assembly_;
};

TEST_F(ModelPageRoadTest, LiteToProAndBackEachSayTheEditionEverywhereAndSurviveARestart) {
  ASSERT_TRUE(fs::exists(testing::buildDir() / "Resources/setup/vemovantle_setup.py")) << "build tavrin_setup_tool";
  // Pro asks for memory, not for a processor: an AMD machine with 16 GB switches.
  machine_.processor = "AMD Ryzen 7 PRO 7840U w/ Radeon 780M Graphics";
  machine_.architecture = "x86_64";
  machine_.memoryGB = 16;
  launchAndSetUpLite();
  if (HasFatalFailure()) return;
  ASSERT_EQ(assembly_->models().settingsPort().installedEdition(), "lite");
  ASSERT_TRUE(assembly_->models().settingsPort().punctuationEnabled()) << "setup installed punctuation";
  EXPECT_EQ(read(), everywhere("lite"));

  for (const std::string edition : {"pro", "lite"}) {
    SCOPED_TRACE(edition);
    switchTo(edition);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(assembly_->models().settingsPort().punctuationEnabled())
        << "the switch keeps punctuation as the user had it";
    // The settings pages rebuilt after the switch; the setup window is read after the restart.
    const Reading switched = read();
    EXPECT_EQ(switched.facts, edition);
    EXPECT_EQ(switched.modelPage, edition);
    EXPECT_EQ(switched.advanced, EngineFacts::editionTitle(edition));
    restart();
    EXPECT_EQ(read(), everywhere(edition));
    EXPECT_TRUE(assembly_->models().settingsPort().punctuationEnabled());
  }
}

TEST_F(ModelPageRoadTest, TheAIAddOnTurnedOnAndOffSurvivesARestart) {
  ASSERT_TRUE(fs::exists(testing::buildDir() / "Resources/setup/vemovantle_setup.py")) << "build tavrin_setup_tool";
  launchAndSetUpLite();
  if (HasFatalFailure()) return;
  controller_->services.windows.showSettings();
  runAI([this] { assembly_->models().settingsPort().downloadAI(); });
  if (HasFatalFailure()) return;
  auto port = assembly_->models().settingsPort();
  EXPECT_TRUE(port.aiConfigured()) << port.aiNote();
  EXPECT_EQ(port.aiNote().find("Couldn't"), std::string::npos) << port.aiNote();
  EXPECT_EQ(port.aiButtonTitle(), "Turn off");
  EXPECT_TRUE(assembly_->models().server().running());

  restart();
  port = assembly_->models().settingsPort();
  EXPECT_TRUE(port.aiConfigured());
  EXPECT_EQ(port.aiButtonTitle(), "Turn off");
  EXPECT_TRUE(assembly_->models().gemmaEndpoint().has_value());

  controller_->services.windows.showSettings();
  runAI([this] { assembly_->models().settingsPort().turnOffAI(); });
  if (HasFatalFailure()) return;
  port = assembly_->models().settingsPort();
  EXPECT_FALSE(port.aiConfigured()) << port.aiNote();
  EXPECT_EQ(port.aiButtonTitle(), "Turn on") << "the model stays on disk";
  EXPECT_FALSE(assembly_->models().server().running());

  restart();
  port = assembly_->models().settingsPort();
  EXPECT_FALSE(port.aiConfigured());
  EXPECT_FALSE(assembly_->models().gemmaEndpoint().has_value());
}

TEST_F(ModelPageRoadTest, ALitePackIsAddedAndSurvivesARestart) {
  ASSERT_TRUE(fs::exists(testing::buildDir() / "Resources/setup/vemovantle_setup.py")) << "build tavrin_setup_tool";
  launchAndSetUpLite();
  if (HasFatalFailure()) return;
  controller_->services.windows.showSettings();
  auto port = assembly_->models().settingsPort();
  ASSERT_FALSE(port.liteCatalog().empty()) << "Lite offers language packs";
  port.downloadLiteLanguage("hi");
  ASSERT_EQ(port.languageDownloading(), "hi") << port.liteNote();
  ASSERT_TRUE(pumpUntil([&] { return !port.languageDownloading(); }, 120)) << port.liteNote();
  EXPECT_EQ(port.liteNote(), "Hindi is ready. Pick it under General → Language.");

  auto codes = [this] {
    std::vector<std::string> found;
    for (const auto& choice : assembly_->models().settingsPort().languageChoices()) found.push_back(choice.code);
    return found;
  };
  const std::vector<std::string> withHindi = {"auto", "ta", "hi", "en"};
  EXPECT_EQ(codes(), withHindi);
  restart();
  EXPECT_EQ(assembly_->models().settingsPort().installedEdition(), "lite");
  EXPECT_EQ(assembly_->models().settingsPort().liteInstalled(), (std::vector<std::string>{"ta", "hi"}));
  EXPECT_EQ(codes(), withHindi);
}

}  // namespace
}  // namespace tavrin
