/*
 * Builds settings pages with the real page builder and inspects the views it leaves behind. A page
 * call adds a tab and, in the plain case, a sidebar entry; groups are stacked on the page, and
 * cards and note rows are stacked in a group. The tests pin the gaps, the separators, the lookup
 * of buttons by identifier and the layout at a narrow width.
 */
#include <gtest/gtest.h>

#include "platform/ui/scroll_view.h"
#include "settings/settings_page_builder.h"
#include "ui_kit/theme.h"

namespace tavrin::testing {
namespace {

// The builder is declared last because it is initialised with the registry and tabs above it. Its
// callback captures this, so a Built must stay where it was constructed.
struct Built {
  SettingsRegistry registry;
  platform::TabView tabs;
  std::vector<std::string> sidebar;
  SettingsPageBuilder builder{registry, nullptr, tabs, [this](const std::string& t) { sidebar.push_back(t); }};
};

// Looks at direct subviews only, and tells a hairline from other boxes by its fill.
bool hasHairline(const platform::View& row) {
  for (const auto& sub : row.subviews()) {
    if (auto* box = dynamic_cast<SettingsBox*>(sub.get()); box && box->fill() == SettingsTheme::hairline()) return true;
  }
  return false;
}

TEST(SettingsBuilders, GroupGapsFollowThePageStack) {
  Built b;
  auto page = b.builder.page("General");
  auto first = b.builder.settingsGroup(std::string("Dictation"), *page);
  auto intro = platform::TextField::labelWithString("intro");
  auto second = b.builder.settingsGroup(std::string("Indicator"), *page, intro);
  auto third = b.builder.settingsGroup(std::nullopt, *page);
  const auto& views = page->arrangedSubviews();
  // heading, title, box, title, intro, box, box
  ASSERT_EQ(views.size(), 7u);
  EXPECT_EQ(page->customSpacingAfter(views[0].get()), 14);
  EXPECT_EQ(page->customSpacingAfter(views[1].get()), 8);
  EXPECT_EQ(page->customSpacingAfter(views[2].get()), 24);
  EXPECT_EQ(page->customSpacingAfter(views[3].get()), 6);
  EXPECT_EQ(page->customSpacingAfter(views[4].get()), 8);
  EXPECT_EQ(page->customSpacingAfter(views[5].get()), 24);
  EXPECT_EQ(b.sidebar, std::vector<std::string>{"General"});
  EXPECT_EQ(b.tabs.tabViewItemAt(0)->identifier(), "General");
  (void)first, (void)second, (void)third;
}

TEST(SettingsBuilders, HairlinesOnlyBetweenRowsAndButtonsReplaceByIdentifier) {
  Built b;
  auto page = b.builder.page("Try Tavrin", std::string("Try"));
  // With a separate identifier the page gets no sidebar entry, and its tab is known as Try instead
  // of by its title.
  EXPECT_TRUE(b.sidebar.empty());
  EXPECT_EQ(b.tabs.tabViewItemAt(0)->identifier(), "Try");
  auto group = b.builder.settingsGroup(std::nullopt, *page);
  b.builder.card("One", "", nullptr, *group);
  b.builder.card("Two", "note", b.builder.button("x", "First", "a"), *group);
  b.builder.noteRow("Three", *group);
  ASSERT_EQ(group->arrangedSubviews().size(), 3u);
  EXPECT_FALSE(hasHairline(*group->arrangedSubviews()[0]));
  EXPECT_TRUE(hasHairline(*group->arrangedSubviews()[1]));
  EXPECT_TRUE(hasHairline(*group->arrangedSubviews()[2]));
  // Reusing the identifier x makes the registry point to the new button; the first one stays in
  // its card.
  auto replacement = b.builder.button("x", "Second", "b");
  EXPECT_EQ(b.registry.button("x"), replacement.get());
  EXPECT_EQ(replacement->label(), "Second");
  EXPECT_TRUE(replacement->compact());
}

TEST(SettingsBuilders, LongCardTextWrapsBeforeTheControlShrinks) {
  Built b;
  auto page = b.builder.page("General");
  auto group = b.builder.settingsGroup(std::nullopt, *page);
  auto control = b.builder.button("b", "Choose…", "a");
  // The run of 40 letters has no space to break at, so the title presses on the control as hard as
  // it can.
  b.builder.card(std::string(40, 'w') + " a very long title that has to wrap over several lines in a narrow page",
                 "and a note that is long enough to wrap as well when the page is narrow", control, *group);
  auto* scroll = b.tabs.tabViewItemAt(0)->view().get();
  scroll->setFrame(platform::Rect(0, 0, 420, 500));
  scroll->layoutSubtreeIfNeeded();
  const double natural = control->intrinsicContentSize().width;
  EXPECT_NEAR(control->frame().size.width, natural, 0.5);
  const auto inPage = control->convertRectTo(control->bounds(), page.get());
  // The right edge must stay within 420 - 16 = 404 points, with half a point for rounding.
  EXPECT_LE(inPage.maxX(), 420 - 16 + 0.5);
  EXPECT_NEAR(page->frame().origin.y, 0, 0.5);  // a short page starts at the top
}

}  // namespace
}  // namespace tavrin::testing
