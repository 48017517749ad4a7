// The backup shortcut pressed on an X keyboard (XTest) with the desktop's
// grabs and raw keys in place: each press of the chord reaches the take
// hooks, so the press that started a take also stops it.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/keyboard/keyboard.h"
#include "platform/x11/key_symbols.h"
#include "platform/x11/x11_desktop.h"
#include "platform_x11/x_window_fixture.h"
#include "shortcut/dictation_shortcuts.h"
#include "support/desktop_reset.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

class BackupShortcutOnXTest : public testing::XWindowFixture {
 protected:
  void SetUp() override {
    XWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    testing::resetDesktop();
    auto desktop = platform::x11::X11Desktop::start(xvfb_.display());
    ASSERT_TRUE(desktop) << desktop.error().message;
    desktop_ = std::move(*desktop);
  }

  void TearDown() override {
    shortcuts_.reset();
    desktop_.reset();
    testing::resetDesktop();
    XWindowFixture::TearDown();
  }

  // The machinery as the application launches it, with the controller's
  // take as hooks: a press starts a take, or stops the one recording.
  DictationShortcuts& launch() {
    DictationShortcutsHooks hooks;
    hooks.toggle = [this](std::string_view source) {
      sources_.emplace_back(source);
      recording_ = !recording_;
      (recording_ ? starts_ : stops_)++;
    };
    hooks.isRecording = [this] { return recording_; };
    hooks.isAskHeld = [] { return false; };
    hooks.canChangeSettings = [] { return true; };
    DictationShortcutsOptions options;
    options.mainLoop = &loop_;
    options.log = [](DiagnosticLevel, std::string_view, std::string_view, const DiagnosticFields&) {};
    shortcuts_ = std::make_unique<DictationShortcuts>(platform::Keyboard::shared(),
                                                      platform::Preferences("backup.tests", folder_.path()),
                                                      std::move(hooks), std::move(options));
    shortcuts_->installHotKeyHandler();
    shortcuts_->registerShortcut();
    shortcuts_->installKeyMonitors();
    return *shortcuts_;
  }

  // Control+Alt+Space as a person presses it: modifiers down, the key, all
  // up, `held` seconds after the key went down.
  void pressBackupChord(double held = 0.05) {
    Display* d = person_->get();
    auto code = [d](KeySym s) { return *platform::x11::KeySymbols::keycodeOf(d, s); };
    for (KeySym s : {XK_Control_L, XK_Alt_L, XK_space}) XTestFakeKeyEvent(d, code(s), True, CurrentTime);
    XSync(d, False);
    pump(held);
    for (KeySym s : {XK_space, XK_Alt_L, XK_Control_L}) XTestFakeKeyEvent(d, code(s), False, CurrentTime);
    XSync(d, False);
  }

  testing::TempDir folder_;
  std::unique_ptr<platform::x11::X11Desktop> desktop_;
  std::unique_ptr<DictationShortcuts> shortcuts_;
  std::vector<std::string> sources_;
  bool recording_ = false;
  int starts_ = 0;
  int stops_ = 0;
};

TEST_F(BackupShortcutOnXTest, TheChordThatStartsATakeStopsItAndStartsTheNext) {
  DictationShortcuts& shortcuts = launch();
  ASSERT_TRUE(shortcuts.hasBackupHotKey());
  pressBackupChord();
  ASSERT_TRUE(pumpUntil([&] { return starts_ == 1; }, 3)) << "the first press started no take";
  pump(0.3);
  pressBackupChord();
  ASSERT_TRUE(pumpUntil([&] { return stops_ == 1; }, 3)) << "the second press did not stop the take";
  pump(0.3);
  pressBackupChord();
  ASSERT_TRUE(pumpUntil([&] { return starts_ == 2; }, 3));
  pump(0.3);
  EXPECT_EQ(sources_, (std::vector<std::string>{"hotkey", "hotkey", "hotkey"}));
  EXPECT_TRUE(recording_);

  // Held a good while it is still one press: it stops the take once.
  pressBackupChord(1.2);
  pump(0.5);
  EXPECT_EQ(stops_, 2);
  EXPECT_EQ(sources_.size(), 4u);
  EXPECT_FALSE(recording_);
}

}  // namespace
}  // namespace tavrin
