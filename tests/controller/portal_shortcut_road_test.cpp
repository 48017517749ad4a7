// The backup chord through the desktop's GlobalShortcuts portal on the
// application's road (the composition root, the shortcuts, the take): a
// stand-in portal on the test's own session bus binds the chord, and its
// activations start and stop a take whose text is delivered; the same chord
// arriving as an X hot key as well counts once; the Shortcut page shows the
// desktop's key. A portal that refuses, or has no such interface, leaves the
// application as it is without one.
#if defined(TAVRIN_HAVE_SDBUS)

#include <gtest/gtest.h>

#include "platform/keyboard/virtual_keyboard.h"
#include "platform_dbus/private_bus.h"
#include "platform_dbus/stand_in_shortcuts_portal.h"
#include "settings/shortcut_settings_page.h"
#include "take_fixture.h"

namespace tavrin::testing {
namespace {

using Answer = platform::dbus::StandInShortcutsPortal::Answer;

class PortalShortcutRoadTest : public TakeTest {
 protected:
  // The application on a Wayland session whose bus has `answer`'s portal (none: no portal at all).
  void start(std::optional<Answer> answer, const std::string& trigger = "Ctrl+Alt+Space") {
    ASSERT_FALSE(bus_.address().empty());
    if (answer) desktop_.emplace(bus_.address(), *answer, trigger);
    displaySession_ = DisplaySession::wayland;
    shortcutsPortalBus_ = bus_.address();
    build();
    confirmation_->pasteConfidenceOverride = PasteJudgement{true, "AXTextArea"};
    dictation().services.shortcuts.installHotKeyHandler();
    dictation().services.shortcuts.registerShortcut();
    ASSERT_TRUE(pumpUntil([&] { return !linesWith("portal state=").empty(); }, 10));
  }

  // The person presses Control+Alt+Space while an X window has focus.
  void chordOnX() {
    platform::VirtualKeyboard keys(platform::Keyboard::shared());
    keys.press(platform::KeyCode::control);
    keys.press(platform::KeyCode::option);
    keys.press(platform::KeyCode::space);
    keys.releaseAll();
  }

  // The desktop runs the chord; true once the take's recording is `recording`.
  bool pressAtDesktop(bool recording) {
    if (!desktop_ || !desktop_->press("backup-space")) return false;
    return pumpUntil([&] { return dictation().recording() == recording; }, 10);
  }

  std::string waylandNote() {
    assembly_->settings().window().showSettings();
    auto* note = dynamic_cast<platform::TextField*>(assembly_->settings().window().registry().view("shortcut.waylandNote"));
    return note ? note->stringValue() : "(no note)";
  }

  platform::dbus::PrivateBus bus_;
  std::optional<platform::dbus::StandInShortcutsPortal> desktop_;
};

TEST_F(PortalShortcutRoadTest, TheDesktopsPressesStartAndStopATakeAndThePageShowsItsKey) {
  start(Answer::binds);
  ASSERT_FALSE(HasFatalFailure());
  const auto bound = linesWith("portal state=bound");
  ASSERT_EQ(bound.size(), 1u) << readFile(log().directory() / DiagnosticsLog::fileName);
  EXPECT_NE(bound[0].find("trigger=Ctrl+Alt+Space"), std::string::npos) << bound[0];
  EXPECT_EQ(desktop_->bound(), (std::vector<platform::dbus::StandInShortcutsPortal::Asked>{
                                   {"backup-space", "CTRL+ALT+space"}}));
  ASSERT_TRUE(pressAtDesktop(true));
  run(0.5);
  ASSERT_TRUE(pressAtDesktop(false));
  reply(result("hello there"));
  run(1.0);
  std::string all;
  for (const auto& line : logLines()) all += line + "\n";
  EXPECT_EQ(front_.text(), "hello there") << all;
  EXPECT_EQ(linesWith("source=desktop").size(), 2u);
  EXPECT_NE(waylandNote().find("your desktop runs it on Ctrl+Alt+Space."), std::string::npos) << waylandNote();
}

// A desktop that runs the chord while an X window also gets it: each press
// arrives on both roads, in either order, and counts once.
TEST_F(PortalShortcutRoadTest, TheChordArrivingFromTheDesktopAndAsAnXHotKeyCountsOnce) {
  start(Answer::binds);
  ASSERT_FALSE(HasFatalFailure());
  chordOnX();
  ASSERT_TRUE(desktop_->press("backup-space"));
  // The two roads' copies come in either order: the later one is dropped.
  ASSERT_TRUE(pumpUntil([&] { return linesWith("reason=paired-with-").size() == 1; }, 10));
  EXPECT_TRUE(dictation().recording());
  run(1.0);
  ASSERT_TRUE(pressAtDesktop(false));
  chordOnX();
  ASSERT_TRUE(pumpUntil([&] { return linesWith("reason=paired-with-").size() == 2; }, 10));
  EXPECT_FALSE(dictation().recording()) << "the X copy of the stop press started another take";
  EXPECT_EQ(linesWith("shortcut  press").size(), 2u);
}

class PortalRefusalRoadTest : public PortalShortcutRoadTest,
                              public ::testing::WithParamInterface<std::optional<Answer>> {};

// Without a portal that binds, the page and the hot key are as they were.
TEST_P(PortalRefusalRoadTest, ChangesNothing) {
  start(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(linesWith("portal state=unavailable").size(), 1u);
  EXPECT_EQ(waylandNote(), ShortcutSettingsPage::waylandNote);
  chordOnX();
  EXPECT_TRUE(pumpUntil([&] { return dictation().recording(); }, 5)) << "the X hot key still works";
  dictation().cancel();
}

INSTANTIATE_TEST_SUITE_P(Portals, PortalRefusalRoadTest,
                         ::testing::Values(std::nullopt, Answer::noInterface, Answer::sessionError,
                                           Answer::sessionRefused),
                         [](const ::testing::TestParamInfo<std::optional<Answer>>& info) {
                           if (!info.param) return std::string("NoPortal");
                           switch (*info.param) {
                             case Answer::noInterface: return std::string("NoSuchInterface");
                             case Answer::sessionError: return std::string("AnErrorReply");
                             case Answer::sessionRefused: return std::string("ASessionRefused");
                             default: return std::string("Other");
                           }
                         });

}  // namespace
}  // namespace tavrin::testing

#endif
