// VantleButton and VantleLink: looks per style and state, sizes, and how
// they draw in light and dark.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/application.h"
#include "platform/ui/render.h"
#include "ui_kit/buttons.h"
#include "ui_kit/theme.h"
#include "colour_hex.h"

namespace tavrin {
namespace {

using platform::Appearance;
using platform::Pixel;
using platform::RGBA;
using platform::Rect;

// The look, drawing and link tests share one Application object. CompactFollowsDarkModeOnItsOwn
// sets the system appearance on it, so the fixture resets it before and after each test; without
// that, the dark setting could carry over into a test that expects light colours.
class ButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::Application::shared().resetForTesting(); }
  void TearDown() override { platform::Application::shared().resetForTesting(); }
};

// Resolves in the light appearance even when a test has switched to dark. An absent colour becomes
// a default RGBA, so a missing fill shows up as a failed comparison instead of a read from an
// empty optional.
RGBA rgba(const std::optional<Color>& c) { return c ? c->components(Appearance::aqua()) : RGBA{}; }

TEST_F(ButtonsTest, LooksPerStyleAndState) {
  struct Case {
    const char* name;
    bool primary, compact, enabled;
    RGBA fill;
    double borderWidth, radius, height, extraWidth;
    RGBA title;
  };
  // Only the plain style swaps its title colour for a grey when disabled; the primary one keeps
  // its ink and drops it to 0.6 alpha, with a duller fill. Compact alone turns the button white
  // with a 1 point border, but primary wins over it: the lime fill stays and only radius, height
  // and padding shrink.
  const Case cases[] = {
      {"primary", true, false, true, hex(0xD8FF00), 0, 12, 34, 36, hex(0x141714)},
      {"primary disabled", true, false, false, hex(0x5C6A12), 0, 12, 34, 36, hex(0x141714, 0.6)},
      {"primary compact", true, true, true, hex(0xD8FF00), 0, 10, 28, 28, hex(0x141714)},
      {"plain", false, false, true, hex(0x2A2F2A), 0, 12, 34, 36, hex(0xF3F5F1)},
      {"plain disabled", false, false, false, hex(0x2A2F2A), 0, 12, 34, 36, hex(0x9AA29A)},
      {"compact", false, true, true, hex(0xFFFFFF), 1, 10, 28, 28, hex(0x14181B)},
      {"compact disabled", false, true, false, hex(0xFFFFFF), 1, 10, 28, 28, hex(0x5C656D)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VantleButton button("Continue", c.primary);
    button.setCompact(c.compact);
    button.setEnabled(c.enabled);
    EXPECT_EQ(rgba(button.layerStyle().backgroundColor), c.fill);
    EXPECT_EQ(button.layerStyle().borderWidth, c.borderWidth);
    EXPECT_EQ(button.layerStyle().cornerRadius, c.radius);
    EXPECT_EQ(button.titleColor().components(Appearance::aqua()), c.title);
    EXPECT_EQ(button.accessibility().label, std::optional<std::string>("Continue"));
    platform::Size size = button.intrinsicContentSize();
    double titleWidth = platform::TextLayout(*button.attributedTitle()).size().width;
    EXPECT_EQ(size.height, c.height);
    // The text width is rounded up before the padding goes on: a title 52.3 points wide gives 53 +
    // 36 = 89, or 53 + 28 = 81 when compact.
    EXPECT_EQ(size.width, std::ceil(titleWidth) + c.extraWidth);
  }
}

TEST_F(ButtonsTest, PrimaryChangeWaitsForUpdateLook) {
  VantleButton button("Go");
  // setPrimary alone leaves the drawn look as it was, so a caller must follow it with
  // updateLook(). The table test above needs no such call because it passes primary to the
  // constructor.
  button.setPrimary(true);
  EXPECT_EQ(rgba(button.layerStyle().backgroundColor), hex(0x2A2F2A));
  button.updateLook();
  EXPECT_EQ(rgba(button.layerStyle().backgroundColor), hex(0xD8FF00));
}

TEST_F(ButtonsTest, CompactFollowsDarkModeOnItsOwn) {
  auto compact = std::make_shared<VantleButton>("Edit");
  compact->setCompact(true);
  auto plain = std::make_shared<VantleButton>("Edit");
  platform::Application::shared().setSystemAppearance(Appearance::darkAqua());
  compact->setAppearance(Appearance::darkAqua());
  plain->setAppearance(Appearance::darkAqua());
  // rgba() resolves in the light appearance, so getting the dark value here means the layer holds
  // a colour already resolved for dark, not one that still adapts.
  EXPECT_EQ(rgba(compact->layerStyle().backgroundColor), hex(0x233049));
  EXPECT_EQ(rgba(compact->layerStyle().borderColor), hex(0x33425A));
  EXPECT_EQ(rgba(plain->layerStyle().backgroundColor), hex(0x2A2F2A));
}

TEST_F(ButtonsTest, RendersThePillInLightAndDark) {
  struct Case {
    Appearance appearance;
    bool compact;
    Pixel fill;
  };
  const Case cases[] = {
      {Appearance::aqua(), false, {0xD8, 0xFF, 0x00, 255}},
      {Appearance::darkAqua(), false, {0xD8, 0xFF, 0x00, 255}},
      {Appearance::aqua(), true, {0xD8, 0xFF, 0x00, 255}},
  };
  for (const Case& c : cases) {
    auto button = std::make_shared<VantleButton>("Start", true);
    button->setCompact(c.compact);
    platform::Size size = button->intrinsicContentSize();
    button->setFrame(Rect(0, 0, size.width, size.height));
    platform::Bitmap bitmap = platform::renderView(*button, 2, c.appearance);
    SCOPED_TRACE(c.appearance.name());
    // Four points in is still inside the side padding, which totals 36 points, or 28 when compact,
    // so the sample misses the title.
    EXPECT_EQ(bitmap.pixelAtPoint({4, size.height / 2}), c.fill);
    // With radius 12 the corner arc is centred at (12, 12), and this point is about 16.3 away,
    // outside the arc. With radius 10 it is about 13.4 away, so the pixel must stay clear.
    EXPECT_EQ(bitmap.pixelAtPoint({0.5, 0.5}).a, 0);
    EXPECT_EQ(bitmap.pixelAtPoint({size.width - 0.5, size.height - 0.5}).a, 0);
    // The title is drawn in dark ink somewhere in the middle.
    int ink = 0;
    // The fill has green 255 and the ink 0x17, so a value under 100 means a pixel mostly covered
    // by a letter. pixel() counts in pixels, two per point here, unlike pixelAtPoint().
    for (int x = 0; x < bitmap.pixelWidth(); ++x) ink += bitmap.pixel(x, bitmap.pixelHeight() / 2).g < 100;
    EXPECT_GT(ink, 4);
  }
  auto plain = std::make_shared<VantleButton>("Start");
  plain->setCompact(true);
  plain->setFrame(Rect(0, 0, 80, 28));
  // One button is drawn dark and then light, so its fill has to be resolved again for each
  // picture.
  EXPECT_EQ(platform::renderView(*plain, 2, Appearance::darkAqua()).pixelAtPoint({5, 14}), (Pixel{0x23, 0x30, 0x49, 255}));
  EXPECT_EQ(platform::renderView(*plain, 2, Appearance::aqua()).pixelAtPoint({5, 14}), (Pixel{255, 255, 255, 255}));
}

TEST_F(ButtonsTest, LinkUnderlinesOnlyTheLabel) {
  VantleLink link("Show details");
  link.setPrefix("\u2192 ");
  EXPECT_EQ(link.accessibility().label, std::optional<std::string>("Show details"));
  // Run 0 is the prefix and run 1 the label. The reference is used only until setEnabled(); the
  // checks after that fetch the attributed title again.
  const auto& runs = link.attributedTitle()->runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_FALSE(runs[0].attributes.underline);
  EXPECT_TRUE(runs[1].attributes.underline);
  EXPECT_EQ(runs[1].attributes.underlineColor->components(Appearance::aqua()).alpha, 0.6);
  EXPECT_EQ(link.title(), "\u2192 Show details");

  link.setEnabled(false);
  for (const auto& run : link.attributedTitle()->runs()) {
    EXPECT_TRUE(run.attributes.color.sameObject(VantlePalette::secondary()));
  }
  // The underline follows the disabled text colour but keeps its own 0.6 alpha.
  EXPECT_EQ(link.attributedTitle()->runs()[1].attributes.underlineColor->components(Appearance::aqua()),
            hex(0x9AA29A, 0.6));
  link.setSize(16);
  EXPECT_EQ(link.attributedTitle()->runs()[0].attributes.font.size(), 16);
}

TEST_F(ButtonsTest, LinkDrawsItsUnderline) {
  auto link = std::make_shared<VantleLink>("Details");
  link->setColor(Color::hex(0xFF0000));
  platform::Size size = link->intrinsicContentSize();
  link->setFrame(Rect(0, 0, size.width, size.height));
  platform::Bitmap bitmap = platform::renderView(*link, 2);
  // Some row below the letters holds a long, semi-transparent red line.
  int best = 0;
  for (int y = bitmap.pixelHeight() / 2; y < bitmap.pixelHeight(); ++y) {
    int run = 0;
    for (int x = 0; x < bitmap.pixelWidth(); ++x) {
      Pixel p = bitmap.pixel(x, y);
      // An underline at 0.6 alpha lands near 153, inside the 60 to 200 window, while solid letter
      // strokes at 255 fall outside it. The count covers the whole row, gaps included.
      run += p.r > 200 && p.a > 60 && p.a < 200;
    }
    best = std::max(best, run);
  }
  EXPECT_GT(best, bitmap.pixelWidth() / 2);
}

}  // namespace
}  // namespace tavrin
