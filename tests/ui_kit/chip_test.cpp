// PillChip and SettingsPopUp: structure, insets and drawing.
#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "platform/ui/render.h"
#include "ui_kit/pill_chip.h"
#include "ui_kit/settings_box.h"
#include "ui_kit/theme.h"

namespace tavrin {
namespace {

using platform::Appearance;
using platform::LayoutAttribute;
using platform::Pixel;
using platform::Rect;

// The drawing and layout tests start from a freshly reset Application and leave it reset, so no
// test depends on the order in which they run. The flipped container check at the end does without
// this fixture.
class ChipTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::Application::shared().resetForTesting(); }
  void TearDown() override { platform::Application::shared().resetForTesting(); }
};

// The constant of the constraint that pins the stack's `attribute`.
double inset(PillChip& chip, LayoutAttribute attribute) {
  for (const auto& c : chip.stack().constraints()) {
    // The stack's list can hold constraints on other views too, so the first item must be the
    // stack itself. The first match wins.
    if (c->firstItem() == &chip.stack() && c->firstAttribute() == attribute) return c->constant();
  }
  // No expected inset equals -1, so a constraint that isn't found makes the comparison fail.
  return -1;
}

TEST_F(ChipTest, InsetsFollowTheSize) {
  struct Case {
    double size, horizontal, vertical;
  };
  // Sizes 11 and 12 share the small insets and 13 gets the large ones, which puts the step between
  // 12 and 13.
  for (Case c : {Case{11, 9, 3.5}, Case{12, 9, 3.5}, Case{13, 12, 6}}) {
    PillChip chip("On this Mac", std::string("lock"), SettingsTheme::chipFill(), SettingsTheme::chipText(), c.size);
    EXPECT_EQ(inset(chip, LayoutAttribute::leading), c.horizontal) << c.size;
    // Trailing and bottom constants are negative because they pull the stack back in from the far
    // edge of the chip.
    EXPECT_EQ(inset(chip, LayoutAttribute::trailing), -c.horizontal) << c.size;
    EXPECT_EQ(inset(chip, LayoutAttribute::top), c.vertical) << c.size;
    EXPECT_EQ(inset(chip, LayoutAttribute::bottom), -c.vertical) << c.size;
  }
}

TEST_F(ChipTest, StructureAndAccessibility) {
  // Size and outline are left out here, so the checks below also fix the defaults: an 11 point
  // medium font and no outline.
  PillChip plain("Beta", std::nullopt, SettingsTheme::chipFill(), SettingsTheme::chipText());
  EXPECT_EQ(plain.imageView(), nullptr);
  EXPECT_EQ(plain.stack().arrangedSubviews().size(), 1u);
  EXPECT_EQ(plain.box().radius(), 100);
  EXPECT_FALSE(plain.box().outline());
  EXPECT_EQ(plain.label().font(), platform::Font::system(11, platform::FontWeight::medium));
  EXPECT_EQ(plain.accessibility().role, "staticText");
  EXPECT_EQ(plain.accessibility().label, std::optional<std::string>("Beta"));

  // A symbol name that yields no image gives the same result as passing none: no image view at
  // all, not an empty one.
  PillChip unknown("Beta", std::string("no.such.symbol"), SettingsTheme::chipFill(), SettingsTheme::chipText());
  EXPECT_EQ(unknown.imageView(), nullptr);
  PillChip withSymbol("Beta", std::string("lock"), SettingsTheme::chipFill(), SettingsTheme::chipText(), 11,
                      SettingsTheme::border());
  ASSERT_NE(withSymbol.imageView(), nullptr);
  // The symbol comes first in the stack, ahead of the label.
  EXPECT_EQ(withSymbol.stack().arrangedSubviews().front().get(), withSymbol.imageView());
  EXPECT_TRUE(withSymbol.box().outline());
}

TEST_F(ChipTest, RendersCapsuleInLightAndDark) {
  struct Case {
    Appearance appearance;
    Pixel fill;
  };
  for (const Case& c : {Case{Appearance::aqua(), {0xE6, 0xF5, 0xA8, 255}}, Case{Appearance::darkAqua(), {0x24, 0x33, 0x1A, 255}}}) {
    auto host = std::make_shared<platform::View>(Rect(0, 0, 200, 40));
    auto chip = std::make_shared<PillChip>("On this Mac", std::string("lock"), SettingsTheme::chipFill(),
                                           SettingsTheme::chipText(), 11);
    host->addSubview(chip);
    // Only leading and top are pinned, so the chip's width and height must come from its own
    // content.
    platform::LayoutConstraint::activate({chip->leadingAnchor().constraintEqualTo(host->leadingAnchor()),
                                          chip->topAnchor().constraintEqualTo(host->topAnchor())});
    // The frame is read next, and it is the layout pass that works it out from the constraints.
    host->layoutSubtreeIfNeeded();
    Rect f = chip->frame();
    ASSERT_GT(f.width(), 40);
    ASSERT_GT(f.height(), 14);
    platform::Bitmap bitmap = platform::renderView(*host, 2, c.appearance);
    SCOPED_TRACE(c.appearance.name());
    // Unflipped host: the chip sits at the top, so its rows are at the top of the picture.
    EXPECT_EQ(bitmap.pixelAtPoint({f.maxX() - 3, 40 - f.midY()}), c.fill);
    EXPECT_EQ(bitmap.pixelAtPoint({0.5, 40 - f.maxY() + 0.5}).a, 0);  // outside the rounded corner
    // Chip text in its colour: some pixels differ from the fill.
    int ink = 0;
    // Half a point is one pixel at scale 2, so the loop visits the row pixel by pixel.
    for (double x = f.minX(); x < f.maxX(); x += 0.5) ink += bitmap.pixelAtPoint({x, 40 - f.midY()}) != c.fill;
    EXPECT_GT(ink, 6);
  }
}

TEST_F(ChipTest, PopUpHasChevronAndExtraWidth) {
  SettingsPopUp popUp;
  popUp.addItems({"English", "Deutsch", "Français"});
  // A plain pop-up with the same font, items and missing arrow serves as the measure, so the 20
  // points of difference are the width SettingsPopUp adds itself.
  platform::PopUpButton plain;
  plain.setBordered(false);
  plain.setArrowPosition(platform::PopUpArrowPosition::noArrow);
  plain.setFont(platform::Font::system(13.5));
  plain.addItems({"English", "Deutsch", "Français"});
  EXPECT_EQ(popUp.intrinsicContentSize().width, plain.intrinsicContentSize().width + 20);
  EXPECT_EQ(popUp.arrowPosition(), platform::PopUpArrowPosition::noArrow);
  EXPECT_FALSE(popUp.isBordered());
  EXPECT_TRUE(popUp.chevron().image());
  EXPECT_EQ(popUp.chevron().superview(), &popUp);
  popUp.setFrame(Rect(0, 0, 160, 28));
  popUp.layout();
  // The 12 point chevron ends 2 points from the right edge, 160 - 2 - 12 = 146, and is centred
  // vertically, (28 - 12) / 2 = 8.
  EXPECT_EQ(popUp.chevron().frame(), Rect(146, 8, 12, 12));
}

// A flipped view has its origin at the top left with y growing downwards, so content in these
// containers starts at the top.
TEST(FlippedContainersTest, ClipAndStackAreFlipped) {
  EXPECT_TRUE(SettingsClipView().isFlipped());
  EXPECT_TRUE(SettingsStackView().isFlipped());
}

}  // namespace
}  // namespace tavrin
