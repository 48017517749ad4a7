// First-run setup through the window, as a user goes through it: a fresh home,
// the application's own road (the composition root) on the build's own
// layout, with the real setup runner and the stand-in setup tool beside the
// build. Launch opens the window
// with "Finish setting up Tavrin"; Start check has already run; Continue,
// the agree button, Continue and Done lead to the ready page and away.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_assembly.h"
#include "platform/desktop/permissions.h"
#include "platform/run_loop.h"
#include "platform/ui/application.h"
#include "setup_window/setup_window_controller.h"
#include "support/temp_dir.h"
#include "support/program_layout.h"

namespace tavrin {
namespace {

class SetupWindowRoadTest : public ::testing::Test {
 protected:
  SetupWindowRoadTest() {
    platform::Application::shared().resetForTesting();
    platform::MicrophonePermission::shared().reset();
    platform::AccessibilityTrust::shared().reset();
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin"};
    options.paths = testing::buildPaths(home.path());
    log = std::make_unique<DiagnosticsLog>(home.path() / "logs");
    options.log = log.get();
    options.preferences = platform::Preferences("com.test.tavrin", home.path() / "prefs");
    controller = std::make_unique<Dictation>(std::move(options));
    assembly = assembleApplication(*controller, platform::Keyboard::shared());
  }
  ~SetupWindowRoadTest() override {
    assembly->setup().cancelRunnersAndWait(8.0);
    assembly.reset();
  }

  bool pumpUntil(const std::function<bool()>& done, double seconds) {
    return platform::RunLoop::main().runUntil(done, seconds);
  }

  testing::TempDir home;
  std::unique_ptr<DiagnosticsLog> log;
  std::unique_ptr<Dictation> controller;
  std::unique_ptr<AppAssembly> assembly;
};

TEST_F(SetupWindowRoadTest, FreshHomeGoesFromTheCheckToTheReadyPage) {
  ASSERT_TRUE(controller->paths.bundleMode());
  ASSERT_FALSE(controller->paths.engineInstalled());
  controller->services.setup.launchSetupCheck();
  EXPECT_EQ(controller->statusLine.headline, "Finish setting up Tavrin");
  auto* window = dynamic_cast<SetupWindowController*>(assembly->setup().window());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->window().isVisible());
  SetupFlow& flow = window->flow();

  ASSERT_TRUE(pumpUntil([&] { return !flow.running() && !flow.probing(); }, 90)) << "the check did not end";
  ASSERT_EQ(flow.state(SetupPhase::check), SetupStepState::done) << flow.errorText().value_or("");
  EXPECT_EQ(window->page(), SetupWindowPage::check);
  EXPECT_EQ(window->primaryTitle(), "Continue");
  window->primary();
  ASSERT_EQ(window->page(), SetupWindowPage::agree);
  EXPECT_EQ(window->primaryTitle().rfind("I agree — install", 0), 0u);
  window->primary();
  ASSERT_TRUE(pumpUntil(
      [&] {
        return flow.phase() == SetupPhase::permissions || (window->installFailed() && !flow.running());
      },
      240))
      << "the install did not end";
  ASSERT_EQ(window->page(), SetupWindowPage::permissions) << flow.errorText().value_or("") << " " << flow.lastError();
  EXPECT_TRUE(controller->paths.engineInstalled());
  // Both permissions read granted on this desktop.
  EXPECT_FALSE(window->views().microphoneAllowed->isHidden());
  EXPECT_FALSE(window->views().accessibilityAllowed->isHidden());
  ASSERT_TRUE(window->primaryEnabled());
  window->primary();
  EXPECT_EQ(window->page(), SetupWindowPage::ready);
  EXPECT_EQ(window->primaryTitle(), "Done");
  window->primary();
  EXPECT_FALSE(window->window().isVisible());
}

}  // namespace
}  // namespace tavrin
