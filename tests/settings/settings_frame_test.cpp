/*
 * Exercises the settings window's shell: its sidebar, frame, page selection, closing, refresh and
 * preview mode. The fixture creates the window from its options on the first window() call and
 * returns the same one afterwards, so a test changes the options before that call. Actions go in
 * by name through performAction, as a control would send them. Results are read back from the
 * window's views, from counters captured by the hooks, or from the log.
 */
#include <gtest/gtest.h>

#include "settings_fixture.h"

namespace tavrin::testing {
namespace {

// Joins title and tag, so one comparison covers the order of the buttons and that their tags count
// up from 0 without a gap.
std::vector<std::string> titles(const SettingsWindow& window) {
  std::vector<std::string> out;
  for (const auto& button : window.navigation()) out.push_back(button->title() + "#" + std::to_string(button->tag()));
  return out;
}

TEST(SettingsFrame, SidebarHasEightPagesAndModesOnlyWithTheEndpoint) {
  struct Case {
    std::optional<std::string> endpoint;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt,
       {"General#0", "Vocabulary#1", "Model#2", "Shortcut#3", "Text#4", "Advanced#5", "Privacy#6", "About#7"}},
      {"http://127.0.0.1:11434",
       {"General#0", "Modes#1", "Vocabulary#2", "Model#3", "Shortcut#4", "Text#5", "Advanced#6", "Privacy#7",
        "About#8"}},
  };
  for (const auto& c : cases) {
    SettingsFixture f;
    f.options.reads.gemmaEndpoint = [&c] { return c.endpoint; };
    auto& window = f.window();
    window.showSettings();
    EXPECT_EQ(titles(window), c.expected);
    auto* tabs = window.tabs();
    // There is one tab more than there are buttons, 9 for 8 and 10 for 9: the try page comes last
    // and has no sidebar button.
    ASSERT_EQ(tabs->numberOfTabViewItems(), c.expected.size() + 1);
    EXPECT_EQ(tabs->tabViewItemAt(c.expected.size())->identifier(), SettingsWindow::tryTabID);
    EXPECT_EQ(window.navigation().front()->state(), platform::ControlState::on);
  }
}

TEST(SettingsFrame, WindowFrameMetrics) {
  SettingsFixture f;
  auto& window = f.window();
  window.showSettings();
  auto* w = window.window();
  EXPECT_EQ(w->title(), "Tavrin");
  EXPECT_EQ(w->contentRect().size.width, 880);
  EXPECT_EQ(w->contentRect().size.height, 600);
  EXPECT_EQ(w->minSize().width, 760);
  EXPECT_EQ(w->minSize().height, 500);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->isKeyWindow());
  w->layoutIfNeeded();
  auto* sidebar = window.brandHeader()->superview();
  EXPECT_EQ(sidebar->frame().size.width, 204);
  EXPECT_EQ(sidebar->frame().origin.x, 12);
  EXPECT_EQ(window.tabs()->frame().origin.x, 12 + 204 + 8);
  EXPECT_EQ(window.tabs()->frame().size.width, 880 - 12 - 204 - 8 - 12);
  EXPECT_EQ(window.navigation().front()->frame().size.width, 204 - 16);
  ASSERT_EQ(window.sidebarLinks().size(), 2u);
  EXPECT_EQ(window.sidebarLinks()[1]->accessibility().label, "Support Tavrin on Buy Me a Coffee");
  EXPECT_EQ(window.navigation()[1]->accessibility().label, "Vocabulary settings");
  EXPECT_EQ(window.navigation()[1]->symbol(), "book");
}

TEST(SettingsFrame, NavigationSelectsPagesAndTryTurnsEveryButtonOff) {
  SettingsFixture f;
  auto& window = f.window();
  window.showSettings();
  // This fixture sets no endpoint, so Modes is absent and index 3 is Shortcut; with Modes it would
  // be Model.
  window.performAction("selectSettingsPage", window.navigation()[3].get());
  EXPECT_EQ(window.selectedPage(), "Shortcut");
  for (const auto& b : window.navigation()) {
    EXPECT_EQ(b->state() == platform::ControlState::on, b->title() == "Shortcut") << b->title();
  }
  window.brandHeader()->gestureRecognizers().front()->fire();
  EXPECT_EQ(window.selectedPage(), SettingsWindow::tryTabID);
  for (const auto& b : window.navigation()) EXPECT_EQ(b->state(), platform::ControlState::off);
  // Closing keeps the window and its page; showing it again returns there.
  window.window()->performClose();
  window.showSettings();
  EXPECT_EQ(window.selectedPage(), SettingsWindow::tryTabID);
  // A rebuild starts on the named page, or on the first for an unknown title.
  window.reopenSettings("Privacy");
  EXPECT_EQ(window.selectedPage(), "Privacy");
  // Modes counts as unknown here because the window was built without an endpoint.
  window.reopenSettings("Modes");
  EXPECT_EQ(window.selectedPage(), "General");
}

TEST(SettingsFrame, ClosingStopsTheTestAndCancelsARecordingShortcut) {
  SettingsFixture f;
  int stops = 0;
  int cancels = 0;
  bool recorderBusy = true;
  f.options.actions.stopMicrophoneTest = [&] { ++stops; };
  f.options.actions.cancelShortcutRecording = [&] { ++cancels; };
  f.options.reads.shortcutRecorderBusy = [&] { return recorderBusy; };
  auto& window = f.window();
  window.showSettings();
  window.window()->resignKeyWindow();
  EXPECT_EQ(cancels, 1);
  // With the recorder idle, closing must still stop the microphone test but leave the cancel count
  // at 1.
  recorderBusy = false;
  window.window()->performClose();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(cancels, 1);
}

TEST(SettingsFrame, RefreshBeforeTheFirstBuildDoesNothing) {
  SettingsFixture f;
  int reads = 0;
  // Replaces the fixture's own reader with a counting one, so a refresh that touched the status
  // would show up. Asking for window() creates the object only; the views wait for showSettings.
  f.options.controller.statusText = [&] {
    ++reads;
    return std::string("Ready");
  };
  f.window().syncSettings();
  EXPECT_EQ(reads, 0);
  EXPECT_FALSE(f.window().built());
}

TEST(SettingsFrame, PreviewLogsPrivacyButOpensNoPanel) {
  for (const bool preview : {true, false}) {
    SettingsFixture f;
    std::vector<std::string> panels;
    f.options.previewOnly = preview;
    f.options.controller.showTextPanel = [&](const std::string& title, const std::string&) { panels.push_back(title); };
    f.window().performAction("showPrivacy", nullptr);
    f.window().performAction("showThirdPartyNotices", nullptr);
    // Both actions are logged either way, and only the panels depend on the preview flag.
    EXPECT_EQ(panels.size(), preview ? 0u : 2u);
    const auto text = f.logText();
    EXPECT_NE(text.find("open-privacy"), std::string::npos);
    EXPECT_NE(text.find("open-third-party"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrin::testing
