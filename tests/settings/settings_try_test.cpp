/*
 * Checks when dictated text may go into the Try page's practice field, and what opening that page
 * does. Reads and actions are replaced through the fixture's options with small lambdas; those
 * that capture a local by reference let a test change an answer after the window is built, or
 * count the calls it causes.
 */
#include <gtest/gtest.h>

#include "settings_fixture.h"

namespace tavrin::testing {
namespace {

TEST(SettingsTry, ThePracticeFieldTakesATakeOnlyWhenKeyShownAndFocused) {
  // Bit 0 is key, bit 1 shown, bit 2 focused. Of the eight combinations just 7, with every bit
  // set, is accepted; 5, key and focused but not shown, is refused.
  for (int bits = 0; bits < 8; ++bits) {
    const bool key = bits & 1, shown = bits & 2, focused = bits & 4;
    EXPECT_EQ(SettingsTryPage::tryAccepts(key, shown, focused), bits == 7) << bits;
  }
}

TEST(SettingsTry, APressOnTheKeyWindowOpensTheTryPageAndTheTakeGoesIntoTheField) {
  SettingsFixture f;
  auto& window = f.window();
  window.showSettings();
  window.selectPage("General");
  EXPECT_TRUE(window.settingsIsKey());
  EXPECT_FALSE(window.settingsTryAcceptsPractice());
  window.openTryPageForPress();
  EXPECT_TRUE(window.settingsTryPageShown());
  EXPECT_TRUE(window.settingsTryAcceptsPractice());
  window.insertSettingsPractice("hello");
  window.insertSettingsPractice(" there");
  EXPECT_EQ(window.tryPage().field()->stringValue(), "hello there");
  EXPECT_NE(f.logText().find("to-try-page from=other"), std::string::npos);
  // Another window key: an ordinary take.
  window.window()->resignKeyWindow();
  // The override stands in for real key status, which the window has just given up; page and focus
  // are as before, so the take is accepted.
  window.setSettingsKeyOverride(true);
  EXPECT_TRUE(window.settingsTryAcceptsPractice());
}

TEST(SettingsTry, EngineMissingOpensSetupInsteadAndPreviewOnlySelects) {
  SettingsFixture f;
  int setups = 0;
  f.options.reads.engineInstalled = [] { return false; };
  f.options.actions.presentSetup = [&setups] { ++setups; };
  // With no engine the action presents setup once and stops there: built() stays false.
  f.window().performAction("showTryPage", nullptr);
  EXPECT_EQ(setups, 1);
  EXPECT_FALSE(f.window().built());
  f.window().setSettingsKeyOverride(true);

  SettingsFixture preview;
  int activations = 0;
  preview.options.previewOnly = true;
  preview.options.controller.activateApplication = [&activations] { ++activations; };
  preview.window().showTryPage();
  EXPECT_TRUE(preview.window().tryPagePresentedForTest());
  EXPECT_TRUE(preview.window().settingsTryPageShown());
  EXPECT_FALSE(preview.window().window()->isVisible());
  EXPECT_EQ(activations, 0);
}

TEST(SettingsTry, CapsAndCaptionsFollowTheShortcutAndTheFirstCapChangesIt) {
  SettingsFixture f;
  ShortcutSpec spec = ShortcutSpec::rightCommand;
  int recordings = 0;
  int cancels = 0;
  f.options.reads.primaryShortcut = [&spec] { return spec; };
  f.options.reads.shortcutRecorderBusy = [] { return true; };
  f.options.actions.startShortcutRecording = [&recordings] { ++recordings; };
  f.options.actions.cancelShortcutRecording = [&cancels] { ++cancels; };
  auto& window = f.window();
  window.showTryPage();
  EXPECT_EQ(cancels, 1);  // opening the page ends a recording
  const auto& page = window.tryPage();
  ASSERT_EQ(page.captions().size(), 3u);
  EXPECT_EQ(page.captions()[0]->stringValue(), "1. Tap Right Super");
  EXPECT_EQ(page.captions()[2]->stringValue(), "3. Tap again");
  EXPECT_EQ(page.caps()[0]->text(), "Super");
  // The recorded shortcut changes under the open page, and the sync alone must bring captions and
  // caps up to date. A single key is tapped; a combination is pressed.
  spec = ShortcutSpec::combo(40, platform::ModifierFlag::command | platform::ModifierFlag::option);
  window.syncSettingsTryPage();
  EXPECT_EQ(page.captions()[2]->stringValue(), "3. Press again");
  EXPECT_EQ(page.caps()[1]->text(), spec.display());
  page.caps()[0]->accessibilityPerformPress();
  EXPECT_EQ(window.selectedPage(), "Shortcut");
  EXPECT_EQ(recordings, 1);
}

}  // namespace
}  // namespace tavrin::testing
