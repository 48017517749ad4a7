// The desktop's consent to typing (the RemoteDesktop portal's dialog) as a
// person meets it in Settings on an X desktop: the project's stand-in portal
// on the test's private bus plays the dialog and the person's answers. The
// General page's "Type text for you" row waits for the answer, says a
// refusal and what to do (and the log has it), and its "Ask again", clicked
// on screen, asks the desktop anew in the same run: granted, the row says
// "Allowed". A token kept from an earlier consent that the portal no longer
// honours is forgotten with the refusal. Setup's Permissions page does the
// same on a fresh home. Each state is photographed.
#if defined(TAVRIN_HAVE_SDBUS)

#include <gtest/gtest.h>

#include "app/lent_keyboard.h"
#include "platform_dbus/private_bus.h"
#include "platform_dbus/stand_in_remote_desktop.h"
#include "real_desktop_app_fixture.h"
#include "settings/typing_consent_row.h"
#include "setup_window/setup_window_controller.h"

namespace tavrin::testing {
namespace {

class TypingConsentOnScreenTest : public RealDesktopAppFixture {
 protected:
  void TearDown() override {
    if (assembly_) assembly_->setup().cancelRunnersAndWait(8.0);
    assembly_.reset();
    keyboard_.reset();
    standIn_.reset();
    RealDesktopAppFixture::TearDown();
  }

  // The stand-in portal, giving the person's `answers` in turn (no compositor behind it).
  void startStandIn(const std::vector<std::string>& answers) {
    standIn_ = std::make_unique<StandInRemoteDesktop>(bus_.address(), home_.path(), answers);
    ASSERT_TRUE(pumpUntil([&] { return standIn_->ready(); }, 10));
  }

  std::string portalLines() const { return standIn_->lines(); }
  std::filesystem::path tokenFile() const { return home_ / "data/remote-desktop-restore-token"; }

  // The application's road with the consent asked on the private bus, and its Settings on screen.
  void startWithSettings() {
    keyboard_ = LentKeyboard::start(bus_.address(), tokenFile());
    lentKeyboard_ = keyboard_.get();
    assemble({"tavrin"}, "com.test.tavrin.consent");
    controller_->services.windows.showSettings();
    host_ = shown(*settings().window());
    ASSERT_NE(host_, nullptr) << "the settings window never came on screen";
    ASSERT_TRUE(settings().selectPage("General"));
    pump(0.2);
    state_ = dynamic_cast<platform::TextField*>(viewWithIdentifier(*window().contentView(), "typingConsent.state"));
    note_ = dynamic_cast<platform::TextField*>(viewWithIdentifier(*window().contentView(), "typingConsent.note"));
    askAgain_ = settings().registry().button("typingConsent");
    ASSERT_TRUE(state_ && note_ && askAgain_) << "no \"" << TypingConsentRow::title << "\" row";
    scrollDownTo(*note_);
    ASSERT_TRUE(inSight(*note_));
  }

  SettingsWindow& settings() { return assembly_->settings().window(); }
  platform::Window& window() { return *settings().window(); }

  void photograph(const std::string& name) {
    pump(0.2);
    platform::writePNG(screenshot(host_->id()), (outputFolder() / ("typing-" + name + ".png")).string());
  }

  // First-run setup on a fresh home, led by clicks to its Permissions page.
  SetupWindowController* setupAtPermissions() {
    keyboard_ = LentKeyboard::start(bus_.address(), tokenFile());
    lentKeyboard_ = keyboard_.get();
    assemble({"tavrin"}, "com.test.tavrin.consent-setup");
    std::filesystem::create_directories(controller_->paths.data());
    writeFile(std::filesystem::path(controller_->paths.data()) / "setup-fault.json", R"({"check": {"ram_gb": 16}})");
    controller_->services.setup.launchSetupCheck();
    auto* setup = dynamic_cast<SetupWindowController*>(assembly_->setup().window());
    if (!setup) return nullptr;
    host_ = shown(setup->window());
    if (!host_) return nullptr;
    SetupFlow& flow = setup->flow();
    if (!pumpUntil([&] { return !flow.running() && !flow.probing(); }, 90)) return nullptr;
    click(*setup->views().primaryButton);
    if (!pumpUntil([&] { return setup->page() == SetupWindowPage::agree; })) return nullptr;
    click(*setup->views().primaryButton);
    pumpUntil([&] { return flow.phase() == SetupPhase::permissions || (setup->installFailed() && !flow.running()); },
              240);
    return setup->page() == SetupWindowPage::permissions ? setup : nullptr;
  }

  std::string logText() {
    log_->flushSync();
    std::string text;
    for (const auto& file : log_->logFiles()) text += readFile(file);
    return text;
  }

  static int count(const std::string& text, const std::string& part) {
    int found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
  }

  platform::dbus::PrivateBus bus_;
  std::unique_ptr<StandInRemoteDesktop> standIn_;
  std::unique_ptr<LentKeyboard> keyboard_;
  platform::x11::XWindowHost* host_ = nullptr;
  platform::TextField* state_ = nullptr;
  platform::TextField* note_ = nullptr;
  VantleButton* askAgain_ = nullptr;
};

TEST_F(TypingConsentOnScreenTest, TheRowWaitsSaysTheRefusalAndAskAgainOnScreenLeadsToAllowed) {
  // A token from an earlier run that the portal does not know any more.
  writeFile(tokenFile(), "an-old-token\n");
  startStandIn({"wait", "decline", "grant"});
  ASSERT_FALSE(HasFatalFailure());
  startWithSettings();
  ASSERT_FALSE(HasFatalFailure());

  // Before the answer: waiting, with what the dialog asks; nothing to click.
  ASSERT_TRUE(pumpUntil([&] { return portalLines().find("asked waiting") != std::string::npos; }, 10)) << portalLines();
  EXPECT_EQ(keyboard_->consent().state, TypingConsent::State::asking);
  EXPECT_EQ(state_->stringValue(), "●  Waiting for your answer");
  EXPECT_NE(note_->stringValue().find("“Allow remote interaction”"), std::string::npos) << note_->stringValue();
  EXPECT_TRUE(askAgain_->isHiddenOrHasHiddenAncestor());
  EXPECT_EQ(portalLines().find("unknown-token") != std::string::npos, true) << portalLines();
  photograph("settings-waiting");

  // The person declines: said in the row, with the way to be asked again, and in the log.
  standIn_->answerWaiting();
  ASSERT_TRUE(pumpUntil([&] { return keyboard_->consent().state == TypingConsent::State::declined; }, 10))
      << portalLines();
  pump(0.1);
  EXPECT_EQ(state_->stringValue(), "●  Not allowed");
  EXPECT_NE(note_->stringValue().find("only copied"), std::string::npos) << note_->stringValue();
  EXPECT_NE(note_->stringValue().find("“Ask again”"), std::string::npos) << note_->stringValue();
  EXPECT_FALSE(askAgain_->isHiddenOrHasHiddenAncestor());
  EXPECT_FALSE(std::filesystem::exists(tokenFile())) << "a refused consent kept its token";
  const std::string refused = logText();
  EXPECT_NE(refused.find("remote-desktop state=declined"), std::string::npos) << refused;
  photograph("settings-declined");

  // "Ask again" on screen: a second dialog, granted this time, in the same run.
  scrollDownTo(*askAgain_);
  ASSERT_TRUE(inSight(*askAgain_));
  click(*askAgain_);
  ASSERT_TRUE(pumpUntil([&] { return keyboard_->consent().state == TypingConsent::State::allowed; }, 10))
      << portalLines();
  pump(0.1);
  EXPECT_EQ(count(portalLines(), "asked "), 2) << portalLines();
  EXPECT_NE(portalLines().find("asked granted"), std::string::npos) << portalLines();
  EXPECT_EQ(state_->stringValue(), "●  Allowed");
  EXPECT_TRUE(askAgain_->isHiddenOrHasHiddenAncestor());
  EXPECT_TRUE(keyboard_->ready());
  // The new consent's token is kept for the next start.
  EXPECT_NE(readFile(tokenFile()).find("stand-in-token-"), std::string::npos);
  const std::string allowed = logText();
  EXPECT_NE(allowed.find("remote-desktop-ask-again was=declined"), std::string::npos) << allowed;
  EXPECT_NE(allowed.find("remote-desktop state=allowed"), std::string::npos) << allowed;
  photograph("settings-allowed");
}

TEST_F(TypingConsentOnScreenTest, SetupsPermissionsPageSaysAllowedOnlyOnceTheDesktopAllowed) {
  startStandIn({"wait", "decline", "grant"});
  ASSERT_FALSE(HasFatalFailure());
  SetupWindowController* setup = setupAtPermissions();
  ASSERT_NE(setup, nullptr) << "setup never reached its Permissions page";
  const auto& v = setup->views();
  ASSERT_TRUE(pumpUntil([&] { return portalLines().find("asked waiting") != std::string::npos; }, 10)) << portalLines();
  pump(0.1);
  EXPECT_EQ(v.accessibilityAllowed->stringValue(), "●  Waiting for your answer");
  EXPECT_FALSE(v.permissionsNote->isHiddenOrHasHiddenAncestor());
  EXPECT_NE(v.permissionsNote->stringValue().find("“Allow remote interaction”"), std::string::npos);
  EXPECT_TRUE(v.typingAskAgainButton->isHiddenOrHasHiddenAncestor());
  // Continue does not wait for the desktop: texts are copied meanwhile.
  EXPECT_TRUE(setup->primaryEnabled());
  photograph("setup-waiting");

  standIn_->answerWaiting();
  ASSERT_TRUE(pumpUntil([&] { return v.accessibilityAllowed->stringValue() == "●  Not allowed"; }, 10));
  pump(0.1);
  EXPECT_FALSE(v.typingAskAgainButton->isHiddenOrHasHiddenAncestor());
  photograph("setup-declined");

  click(*v.typingAskAgainButton);
  ASSERT_TRUE(pumpUntil([&] { return v.accessibilityAllowed->stringValue() == "●  Allowed"; }, 10)) << portalLines();
  pump(0.1);
  EXPECT_TRUE(v.typingAskAgainButton->isHiddenOrHasHiddenAncestor());
  EXPECT_TRUE(v.permissionsNote->isHiddenOrHasHiddenAncestor());
  EXPECT_EQ(keyboard_->consent().state, TypingConsent::State::allowed);
  photograph("setup-allowed");
}

}  // namespace
}  // namespace tavrin::testing

#endif
