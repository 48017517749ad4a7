// First-run setup on a fresh home as a person does it on an X desktop: the
// setup window comes on screen at launch, and real clicks on its primary
// button lead from the check through the licence, the install (the stand-in
// setup tool beside the build) and the permissions to the ready page; Done
// takes the window off the screen. Each page is photographed.
#include <gtest/gtest.h>

#include "platform/desktop/permissions.h"
#include "real_desktop_app_fixture.h"
#include "setup_window/setup_window_controller.h"

namespace tavrin::testing {
namespace {

class SetupWindowOnScreenTest : public RealDesktopAppFixture {
 protected:
  void TearDown() override {
    if (assembly_) assembly_->setup().cancelRunnersAndWait(8.0);
    RealDesktopAppFixture::TearDown();
  }

  void photograph(const platform::Window& window, const std::string& page) {
    pump(0.2);
    if (platform::x11::XWindowHost* host = server_->hostFor(window)) {
      platform::writePNG(screenshot(host->id()), (outputFolder() / ("setup-" + page + ".png")).string());
    }
  }
};

TEST_F(SetupWindowOnScreenTest, RealClicksLeadAFreshHomeFromTheCheckToTheReadyPage) {
  assemble({"tavrin"}, "com.test.tavrin.setup");
  ASSERT_TRUE(controller_->paths.bundleMode());
  ASSERT_FALSE(controller_->paths.engineInstalled());
  // The stand-in check reports a 16 GB machine, whatever the host has: both editions on offer, Pro first.
  std::filesystem::create_directories(controller_->paths.data());
  writeFile(std::filesystem::path(controller_->paths.data()) / "setup-fault.json", R"({"check": {"ram_gb": 16}})");
  controller_->services.setup.launchSetupCheck();
  auto* setup = dynamic_cast<SetupWindowController*>(assembly_->setup().window());
  ASSERT_NE(setup, nullptr);
  platform::x11::XWindowHost* host = shown(setup->window());
  ASSERT_NE(host, nullptr) << "the setup window never came on screen";
  XWindowAttributes placed{};
  XGetWindowAttributes(person_->get(), host->id(), &placed);
  EXPECT_EQ(placed.width, 780);
  SetupFlow& flow = setup->flow();
  ASSERT_TRUE(pumpUntil([&] { return !flow.running() && !flow.probing(); }, 90)) << "the check did not end";
  ASSERT_EQ(setup->page(), SetupWindowPage::check) << flow.errorText().value_or("");
  photograph(setup->window(), "check");
  {
    // Tab reaches the page's controls and shows the ring; the click below takes it away.
    const platform::Bitmap before = screenshot(host->id());
    key(XK_Tab);
    pump(0.15);
    platform::View* focused = setup->window().firstResponder();
    ASSERT_NE(focused, nullptr) << "Tab gave nothing the focus";
    EXPECT_GT(changedAround(*focused, before, screenshot(host->id())), 20) << "no ring round the focused control";
    photograph(setup->window(), "check-focus-ring");
  }
  {
    // Tab reaches the edition cards, with the ring round the card; Space chooses it as a click does.
    ASSERT_EQ(flow.edition(), std::optional<std::string>("pro"));
    platform::View* lite = viewWithIdentifier(*setup->window().contentView(), "edition-lite");
    ASSERT_NE(lite, nullptr);
    // Once round the loop: from the next control back to the card.
    platform::Bitmap before = screenshot(host->id());
    int presses = 0;
    do {
      before = screenshot(host->id());
      key(XK_Tab);
      pump(0.15);
    } while (setup->window().firstResponder() != lite && ++presses < 16);
    ASSERT_EQ(setup->window().firstResponder(), lite) << "Tab never reached the Lite card";
    photograph(setup->window(), "check-lite-focus-ring");
    EXPECT_GT(changedAround(*lite, before, screenshot(host->id())), 20) << "no ring round the Lite card";
    key(XK_space);
    EXPECT_TRUE(pumpUntil([&] { return flow.edition() == std::optional<std::string>("lite"); }))
        << "Space on the focused card did not choose Lite";
    photograph(setup->window(), "check-lite-by-keyboard");
  }

  platform::View& primary = *setup->views().primaryButton;
  click(primary);
  ASSERT_TRUE(pumpUntil([&] { return setup->page() == SetupWindowPage::agree; })) << "Continue did not lead on";
  photograph(setup->window(), "agree");

  click(primary);
  ASSERT_TRUE(pumpUntil(
      [&] { return flow.phase() == SetupPhase::permissions || (setup->installFailed() && !flow.running()); }, 240))
      << "the install did not end";
  ASSERT_EQ(setup->page(), SetupWindowPage::permissions) << flow.errorText().value_or("") << " " << flow.lastError();
  EXPECT_TRUE(controller_->paths.engineInstalled());
  photograph(setup->window(), "permissions");
  {
    // How to allow is said only while a row still asks for it.
    const auto& views = setup->views();
    const bool allAllowed = !views.microphoneAllowed->isHidden() && !views.accessibilityAllowed->isHidden();
    EXPECT_EQ(views.permissionsNote->isHiddenOrHasHiddenAncestor(), allAllowed);
  }

  ASSERT_TRUE(setup->primaryEnabled());
  click(primary);
  ASSERT_TRUE(pumpUntil([&] { return setup->page() == SetupWindowPage::ready; })) << "the permissions page stayed";
  EXPECT_EQ(setup->primaryTitle(), "Done");
  photograph(setup->window(), "ready");

  click(primary);
  EXPECT_TRUE(pumpUntil([&] { return !setup->window().isVisible() && !mapped(setup->window()); }))
      << "Done left the window on screen";
}

}  // namespace
}  // namespace tavrin::testing
