/*
 * Checks the settings window's pages as they are really laid out and filled: margins and
 * scrolling, the values controls show, the rows a build leaves out, and what stays enabled during
 * a recording. Controls are looked up by id in the window's registry. After a preference or a read
 * changes, the tests mostly call syncSettings before looking, because controls show the state of
 * the last sync.
 */
#include <gtest/gtest.h>

#include "platform/ui/scroll_view.h"
#include "settings_fixture.h"

namespace tavrin::testing {
namespace {

using platform::Rect;

// Fills in the reads before the window is shown, so the rows that depend on them exist from the
// start. A test that needs those rows absent uses the plain SettingsFixture instead.
struct Pages : SettingsFixture {
  Pages() {
    options.reads.gemmaEndpoint = [] { return std::optional<std::string>("http://127.0.0.1:1"); };
    options.reads.languageChoices = [] {
      return std::vector<std::pair<std::string, std::string>>{{"auto", "Auto-detect"}, {"ta", "Tamil"}};
    };
    options.reads.supportsLongDictation = [] { return true; };
    options.reads.supportsMode = [] { return true; };
    window().showSettings();
  }
};

// The page's stack, its clip view and the stack's arranged views.
struct PageParts {
  platform::ScrollView* scroll;
  platform::StackView* stack;
};

PageParts partsOf(platform::TabViewItem& item) {
  auto* scroll = dynamic_cast<platform::ScrollView*>(item.view().get());
  // A page without a scroll view gives null for both parts, so the caller checks both before it
  // measures.
  return {scroll, scroll ? dynamic_cast<platform::StackView*>(scroll->documentView()) : nullptr};
}

TEST(SettingsPages, EveryPageKeepsItsMarginsAndItsLastControlReachableAtBothWidths) {
  Pages p;
  auto& window = *p.window().window();
  auto* tabs = p.window().tabs();
  ASSERT_EQ(tabs->numberOfTabViewItems(), 10u);
  const Rect remembered = window.frame();
  for (const double width : {880.0, 760.0}) {
    // The wide pass keeps the window's own height; the narrow one is also cut to 500, which makes
    // scrolling more likely to be needed.
    window.setFrame(Rect(remembered.origin, {width, width == 880 ? remembered.size.height : 500}));
    for (std::size_t i = 0; i < tabs->numberOfTabViewItems(); ++i) {
      auto& item = *tabs->tabViewItemAt(i);
      tabs->selectTabViewItem(&item);
      // The tab was selected on the tab view itself, not through the window, so the navigation is
      // synced by hand. Layout comes last, or the frames below would still belong to the former
      // width.
      p.window().syncSettingsNavigation();
      window.layoutIfNeeded();
      const auto parts = partsOf(item);
      ASSERT_TRUE(parts.scroll && parts.stack) << item.label();
      const std::string where = item.label() + " at " + std::to_string(int(width));
      auto* clip = parts.scroll->contentView();
      const auto& views = parts.stack->arrangedSubviews();
      // Measured against the clip view, so the top margin is right only while the page is scrolled
      // to its top.
      const Rect first = views.front()->convertRectTo(views.front()->bounds(), clip);
      EXPECT_GE(first.minY(), 18) << where;
      EXPECT_LE(first.minY(), 26) << where;
      const Rect stackBounds = parts.stack->bounds();
      for (const auto& view : views) {
        if (view->isHidden()) continue;
        const Rect r = view->convertRectTo(view->bounds(), parts.stack);
        EXPECT_GE(r.minX(), 14) << where;
        // For a stack 600 wide the right edge may reach 586; the 1e-6 absorbs floating-point
        // error. The bottom works alike with 23, so 400 high allows 377.
        EXPECT_LE(r.maxX(), stackBounds.size.width - 14 + 1e-6) << where;
        EXPECT_LE(r.maxY(), stackBounds.size.height - 23 + 1e-6) << where;
      }
      auto& last = *views.back();
      // Scrolling moves the clip's bounds, so the last view's place is converted after the scroll
      // and compared with the new bounds, one unit of rounding allowed.
      last.scrollRectToVisible(last.bounds());
      const Rect shown = last.convertRectTo(last.bounds(), clip);
      const Rect visible = clip->bounds();
      EXPECT_LE(shown.maxY(), visible.maxY() + 1) << where;
      EXPECT_GE(shown.minY(), visible.minY() - 1) << where;
      // The second width visits this page again and measures its top margin, which needs an
      // unscrolled clip.
      clip->scrollToPoint({0, 0});
      parts.scroll->reflectScrolledClipView(clip);
    }
  }
}

TEST(SettingsPages, GeneralControlsShowTheirPreferences) {
  struct Case {
    const char* id;
    const char* key;
    platform::Json stored;
    bool shown;
  };
  // The control's id and the stored key are listed apart because history is kept under
  // historyEnabled; the other rows use one name for both.
  const std::vector<Case> cases = {
      {"showResultText", "showResultText", false, false},
      {"funLoadingWords", "funLoadingWords", true, true},
      {"builtInMicWithBluetooth", "builtInMicWithBluetooth", false, false},
      {"history", "historyEnabled", true, true},
      {"numbersAsDigits", "numbersAsDigits", true, true},
      {"checkForUpdates", "checkForUpdates", false, false},
  };
  Pages p;
  for (const auto& c : cases) {
    p.preferences.set(c.key, c.stored);
    p.window().syncSettings();
    auto* control = p.window().registry().switchControl(c.id);
    ASSERT_NE(control, nullptr) << c.id;
    EXPECT_EQ(control->state() == platform::ControlState::on, c.shown) << c.id;
  }
  // A Linux desktop has no Dock: the switch is not there to set.
  EXPECT_EQ(p.window().registry().switchControl("showInDock"), nullptr);
  struct Popup {
    const char* id;
    std::size_t items;
    std::string firstValue;
  };
  // The counts and first values pin the menus' order as well as their content. Language has two
  // items because Pages supplies two choices, with auto first.
  for (const auto& popup : std::vector<Popup>{{"script", 2, "mixed"}, {"microphone", 1, ""}, {"recordingLimit", 4, "30"},
                                              {"appearance", 3, "system"}, {"size", 3, "compact"},
                                              {"position", 3, "top"}, {"writeIn", 12, ""}, {"language", 2, "auto"},
                                              {"shortcut", 2, "space"}, {"model", 3, "flex-mixed"}}) {
    auto* control = p.window().registry().popup(popup.id);
    ASSERT_NE(control, nullptr) << popup.id;
    EXPECT_EQ(control->numberOfItems(), popup.items) << popup.id;
    EXPECT_EQ(SettingsDispatcher::itemValue(*control->itemAt(0)), popup.firstValue) << popup.id;
  }
  auto* limit = p.window().registry().popup("recordingLimit");
  EXPECT_EQ(limit->titleOfSelectedItem(), "30 seconds");
  p.preferences.set("recordingLimit", 600);
  EXPECT_FALSE(p.window().registry().popup("model")->isEnabled());
}

TEST(SettingsPages, MediaAndModesRowsFollowTheBuild) {
  for (const bool media : {false, true}) {
    SettingsFixture f;
    f.options.mediaControlCompiled = media;
    f.window().showSettings();
    EXPECT_EQ(f.window().registry().switchControl("pauseMedia") != nullptr, media);
    // The same popup has twelve items under Pages; without those reads it must not be registered
    // at all, rather than be shown empty.
    EXPECT_EQ(f.window().registry().popup("writeIn"), nullptr);
    auto* rule = f.window().registry().label(SettingsLabel::microphoneRule);
    ASSERT_NE(rule, nullptr);
    // The rule's label is registered in both builds, but its row stays hidden here.
    EXPECT_TRUE(rule->superview()->isHidden());
  }
}

TEST(SettingsPages, WhileRecordingOnlyTheAlwaysControlsStayEnabled) {
  Pages p;
  bool testing = false;
  SettingsFixture f;
  f.options.reads.microphoneTestRunning = [&testing] { return testing; };
  f.window().showSettings();
  // The closed gate stands for a recording in progress. It takes effect at the next sync.
  f.gateOpen = false;
  f.window().syncSettings();
  const std::set<std::string> always = {"diagnostics", "licenses", "modelCredits", "privacyFiles", "recoveryMenu",
                                        "exportDiagnostics"};
  for (const auto& [id, button] : f.window().registry().buttons()) {
    // An equality, so it fails both ways: a button that should be off but is on, and one of the
    // six that has gone off. Switches and popups have no exceptions.
    EXPECT_EQ(button->isEnabled(), always.count(id) > 0) << id;
  }
  for (const auto& [id, control] : f.window().registry().switches()) EXPECT_FALSE(control->isEnabled()) << id;
  for (const auto& [id, popup] : f.window().registry().popups()) EXPECT_FALSE(popup->isEnabled()) << id;
  // The microphone test keeps its button, labelled Stop, while it runs.
  testing = true;
  // The gate is still closed at this point, so the button must be enabled by the running test
  // alone; otherwise the test could not be stopped.
  f.window().syncSettings();
  EXPECT_EQ(f.window().registry().button("microphoneTest")->label(), "Stop");
  EXPECT_TRUE(f.window().registry().button("microphoneTest")->isEnabled());
  f.gateOpen = true;
  testing = false;
  f.window().syncSettings();
  EXPECT_EQ(f.window().registry().button("microphoneTest")->label(), "Test");
}

TEST(SettingsPages, RebuildReplacesEveryRegisteredControl) {
  Pages p;
  // The old pointers are kept for comparison and not read through, since the rebuild may have
  // destroyed what they point to.
  auto* before = p.window().registry().switchControl("history");
  auto* popupBefore = p.window().registry().popup("language");
  p.window().reopenSettings("Text");
  EXPECT_NE(p.window().registry().switchControl("history"), before);
  EXPECT_NE(p.window().registry().popup("language"), popupBefore);
  // A registered control could still be a detached one; having a window shows that the new switch
  // sits in the rebuilt page.
  EXPECT_TRUE(p.window().registry().switchControl("history")->window() != nullptr);
}

}  // namespace
}  // namespace tavrin::testing
