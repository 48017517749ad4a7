// A dictation press while the settings window is key: the Try page opens, its
// practice field takes the take's text, and nothing is pasted elsewhere.
#include <gtest/gtest.h>

#include "take_fixture.h"

namespace tavrin::testing {
namespace {

// Takes are started here as a shortcut press would start them, since the window that is key at
// that moment decides where the text goes.
class SettingsPracticeTest : public TakeTest {
 protected:
  SettingsWindow& settings() { return assembly_->settings().window(); }
  // The source is named before the toggle. The call also ends a running take, so a second press
  // stops what the first one started.
  void press() {
    dictation().take.setActivationSource("primary");
    dictation().toggle();
  }
};

TEST_F(SettingsPracticeTest, PressOnTheKeySettingsWindowDictatesIntoTheTryField) {
  build();
  dictation().services.windows.showSettings();
  settings().selectPage("General");
  ASSERT_TRUE(settings().settingsIsKey());
  press();
  EXPECT_EQ(settings().selectedPage(), SettingsWindow::tryTabID);
  EXPECT_TRUE(settings().tryPage().fieldFocused());
  ASSERT_TRUE(dictation().recording());
  EXPECT_EQ(delivery_->practice(), TextDelivery::Practice::settings);
  run(1.0);
  press();
  reply(result("hello there"));
  run(0.5);
  EXPECT_EQ(settings().tryPage().field()->stringValue(), "hello there");
  // The front application must stay empty: the practice text is delivered to the field instead of
  // being pasted as well.
  EXPECT_EQ(front_.text(), "");
  EXPECT_EQ(dictation().statusLine.headline, "Typed");
  EXPECT_EQ(linesWith("to-try-page from=other").size(), 1U);
}

TEST_F(SettingsPracticeTest, PressWhileAnotherWindowIsKeyIsAnOrdinaryTake) {
  build();
  dictation().services.windows.showSettings();
  // The settings window is still open here, just not key. Visibility alone must not divert a take.
  settings().window()->resignKeyWindow();
  press();
  ASSERT_TRUE(dictation().recording());
  EXPECT_EQ(delivery_->practice(), TextDelivery::Practice::none);
  EXPECT_EQ(settings().selectedPage(), "General");
}

TEST_F(SettingsPracticeTest, PressOnTheKeySettingsWindowWithoutAnEngineIsRefused) {
  build(false);
  dictation().services.windows.showSettings();
  // Forces the window to count as key, so the missing engine is left as the reason for the
  // refusal. The page must not change to Try either, as no take follows.
  settings().setSettingsKeyOverride(true);
  press();
  EXPECT_FALSE(dictation().recording());
  EXPECT_EQ(dictation().statusLine.headline, refusal::engineNotSetUp.headline);
  EXPECT_NE(settings().selectedPage(), SettingsWindow::tryTabID);
}

}  // namespace
}  // namespace tavrin::testing

namespace tavrin::testing {
namespace {

TEST_F(SettingsPracticeTest, PreviewLaunchOpensTheWindowAndKeepsTheUsersFiles) {
  const auto data = home_.path() / "data";
  const std::vector<std::string> names = {"corrections.json", "vocabulary.json", "history.json"};
  for (const auto& name : names) writeFile(data / name, "planted " + name);
  auto environment = installedEngine();
  Dictation& d = make({"tavrin", "--settings-preview"}, paths(environment));
  AssemblyOptions options;
  // The assembly is done step by step here to pass its own options; the temporary root lies in the
  // test's home, away from the real one.
  options.temporaryRoot = home_ / "tmp";
  assembly_ = assembleApplication(d, platform::Keyboard::shared(), options);
  // The fixture's pointers are set by hand, because this path goes round build(), which the
  // helpers otherwise depend on.
  controller_ = &d;
  session_ = &assembly_->session();
  d.applicationDidFinishLaunching();
  ASSERT_TRUE(settings().built());
  EXPECT_TRUE(settings().window()->isVisible());
  auto* history = settings().registry().switchControl("history");
  ASSERT_NE(history, nullptr);
  history->performClick();
  // The click did store a value, so the files below are unchanged although the preview accepted a
  // setting.
  EXPECT_EQ(store().storedBool("historyEnabled"), true);
  settings().showTryPage();
  EXPECT_TRUE(settings().tryPagePresentedForTest());
  for (const auto& name : names) EXPECT_EQ(readFile(data / name), "planted " + name) << name;
}

}  // namespace
}  // namespace tavrin::testing
