// An edition switch as a user meets it, on the application's own road (the
// composition root) with the real setup runner and the stand-in setup tool:
// first-run setup installs Lite with punctuation, the Model page switches to
// Pro. Afterwards the Model page, Advanced, the setup window and the engine
// facts all name Pro, punctuation is as the user had it, and a new assembly
// on the same home (a restart) still runs Pro.
#include <gtest/gtest.h>

#include "app/app_assembly.h"
#include "platform/desktop/permissions.h"
#include "platform/stand_in_machine.h"
#include "platform/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/popup_button.h"
#include "settings/settings_model_page.h"
#include "setup/edition_sizes.h"
#include "setup/setup_process.h"
#include "setup_window/setup_window_controller.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"
#include "ui_kit/buttons.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

class EditionSwitchRoadTest : public ::testing::Test {
 protected:
  EditionSwitchRoadTest() {
    platform::Application::shared().resetForTesting();
    platform::MicrophonePermission::shared().reset();
    platform::AccessibilityTrust::shared().reset();
    log_ = std::make_unique<DiagnosticsLog>(home_.path() / "logs");
  }
  ~EditionSwitchRoadTest() override { shutDown(); }

  // One launch of the application on the home, in the packaged layout.
  void assemble() {
    shutDown();
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin"};
    options.paths =
        DictationPaths({}, home_.path().string(), (testing::buildDir() / "Resources").string(), std::nullopt);
    options.log = log_.get();
    options.preferences = platform::Preferences("com.test.tavrin.switch", home_.path() / "prefs");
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

  testing::TempDir home_;
  platform::StandInMachine machine_;
  std::unique_ptr<DiagnosticsLog> log_;
  std::unique_ptr<Dictation> controller_;
  std::unique_ptr<AppAssembly> assembly_;
};

TEST_F(EditionSwitchRoadTest, AfterLiteToProEveryPlaceSaysProAndARestartKeepsIt) {
  ASSERT_TRUE(fs::exists(testing::buildDir() / "Resources/setup/vemovantle_setup.py")) << "build tavrin_setup_tool";
  machine_.architecture = "aarch64";
  assemble();
  // The stand-in tool is told the machine is Apple silicon too.
  testing::writeFile(fs::path(controller_->paths.setupData()) / "setup-fault.json", R"({"check": {"pro_available": true}})");
  setUpLite();
  if (HasFatalFailure()) return;
  auto port = assembly_->models().settingsPort();
  ASSERT_EQ(port.installedEdition(), "lite");
  ASSERT_TRUE(port.punctuationEnabled()) << "setup installed punctuation";
  controller_->services.windows.showSettings();

  controller_->preferences.set("licenceAccepted.pro", true);
  port.requestModelSwitch("pro");
  ASSERT_TRUE(port.switchRunning()) << port.switchMessage();
  ASSERT_TRUE(pumpUntil([&] { return !port.switchRunning(); }, 180)) << port.switchMessage();
  ASSERT_FALSE(port.switchFailed()) << port.switchMessage();
  EXPECT_EQ(port.switchMessage(), "Now using Tavrin Pro");
  EXPECT_TRUE(port.punctuationEnabled()) << "the switch keeps punctuation as the user had it";

  const Reading after = read();
  EXPECT_EQ(after.facts, "pro");
  EXPECT_EQ(after.modelPage, "pro");
  EXPECT_EQ(after.advanced, "Tavrin Pro");
  EXPECT_EQ(after.setup, "pro");

  // A restart: a new assembly on the same home.
  assemble();
  controller_->services.setup.launchSetupCheck();
  SetupFlow& flow = assembly_->setup().flow();
  pumpUntil([&flow] { return !flow.running() && !flow.probing(); }, 60);
  EXPECT_EQ(controller_->statusLine.headline, controller_->statusLine.base.headline) << "the launch check passed";
  const Reading restarted = read();
  EXPECT_EQ(restarted.facts, "pro");
  EXPECT_EQ(restarted.modelPage, "pro");
  EXPECT_EQ(restarted.advanced, "Tavrin Pro");
  EXPECT_EQ(restarted.setup, "pro");
  EXPECT_TRUE(assembly_->models().settingsPort().punctuationEnabled());
}

}  // namespace
}  // namespace tavrin
