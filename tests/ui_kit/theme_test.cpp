// The colour sets and the brand mark.
#include <gtest/gtest.h>

#include "platform/ui/png.h"
#include "support/temp_dir.h"
#include "ui_kit/theme.h"
#include "colour_hex.h"

namespace tavrin {
namespace {

using platform::Appearance;
using platform::RGBA;

// Channels are divided by 255, so 0xD8 gives 216 / 255. Alpha is a separate argument that defaults
// to 1, not part of the hex number.
TEST(ThemeTest, RgbAndPaletteColor) {
  EXPECT_EQ(SettingsTheme::rgb(0xD8FF00).components(Appearance::aqua()), (RGBA{216 / 255.0, 1, 0, 1}));
  EXPECT_EQ(SettingsTheme::rgb(0xFFFFFF, 0.85).components(Appearance::aqua()), (RGBA{1, 1, 1, 0.85}));
  EXPECT_EQ(VantlePalette::color(0x141714).components(Appearance::aqua()), hex(0x141714));
}

TEST(ThemeTest, DynamicColoursResolvePerAppearance) {
  struct Case {
    const char* name;
    // A reference, so the table checks the theme's own colour object and not a copy of it.
    const Color& color;
    RGBA light;
    RGBA dark;
  };
  // Alpha can differ between the two looks as well as the colour: the border is black at 10
  // percent in light but an opaque blue-grey in dark.
  const Case cases[] = {
      {"background", SettingsTheme::background(), hex(0xF3F5F9), hex(0x0F1B2D)},
      {"card", SettingsTheme::card(), hex(0xFFFFFF, 0.85), hex(0x1B2638)},
      {"border", SettingsTheme::border(), RGBA{0, 0, 0, 0.10}, hex(0x33425A)},
      {"glassShine", SettingsTheme::glassShine(), RGBA{1, 1, 1, 0.85}, RGBA{1, 1, 1, 0.09}},
      {"text", SettingsTheme::text(), hex(0x14181B), hex(0xF3F5F1)},
      {"chipText", SettingsTheme::chipText(), hex(0x3E5A00), hex(0xD8FF00)},
      {"indicatorFill", SettingsTheme::indicatorFill(), hex(0xFFFFFF, 0.96), hex(0x0A1322, 0.97)},
      {"indicatorWarnBorder", SettingsTheme::indicatorWarnBorder(), hex(0xC03A2B, 0.45), hex(0x5C2A25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.color.components(Appearance::aqua()), c.light);
    EXPECT_EQ(c.color.components(Appearance::darkAqua()), c.dark);
    // This name is neither of the two plain ones, so the colour must pick its nearest match, which
    // is dark.
    EXPECT_EQ(c.color.components(Appearance("accessibilityHighContrastDarkAqua")), c.dark);
    // No best match: the light value.
    EXPECT_EQ(c.color.components(Appearance("unknownLook")), c.light);
  }
}

TEST(ThemeTest, SharedObjects) {
  EXPECT_TRUE(SettingsTheme::accent().sameObject(SettingsTheme::brand()));
  // In dark the settings colours hand back the palette's own objects, so a change to these palette
  // colours also changes the dark settings look.
  EXPECT_TRUE(SettingsTheme::text().resolvedFor(Appearance::darkAqua()).sameObject(VantlePalette::text()));
  EXPECT_TRUE(SettingsTheme::secondary().resolvedFor(Appearance::darkAqua()).sameObject(VantlePalette::secondary()));
  EXPECT_TRUE(SettingsTheme::background().sameObject(SettingsTheme::background()));
  // Fixed colours look the same everywhere.
  EXPECT_EQ(VantlePalette::surface().components(Appearance::aqua()),
            VantlePalette::surface().components(Appearance::darkAqua()));
}

TEST(ThemeTest, MarkLoadsFromBundleThenProjectRoot) {
  testing::TempDir dir;
  // The bundle folder does not exist yet, so each lookup through this object has to go on to the
  // project root.
  platform::Bundle empty(dir.path() / "bundle");
  // Nothing anywhere, and no root at all: absent.
  EXPECT_FALSE(VantlePalette::loadMark(empty, (dir.path() / "root").string()));
  EXPECT_FALSE(VantlePalette::loadMark(empty, ""));

  platform::Bitmap pixels = platform::Bitmap::forPoints({64, 64}, 1);
  auto root = dir.path() / "root";
  std::filesystem::create_directories(root / "prototype/assets/brand");
  // The path under the root must match the one loadMark looks for, or the fallback finds nothing.
  ASSERT_TRUE(platform::writePNG(pixels, (root / "prototype/assets/brand/tavrin-mark-64.png").string()));
  auto fromRoot = VantlePalette::loadMark(empty, root.string());
  ASSERT_TRUE(fromRoot);
  // The picture is written at scale 1, so 64 pixels come back as 64 points.
  EXPECT_EQ(fromRoot->size(), (platform::Size{64, 64}));

  // A file that is not an image: absent.
  std::filesystem::create_directories(dir.path() / "bundle/Resources");
  testing::writeFile(dir.path() / "bundle/Resources/tavrin-mark-64.png", "not a png");
  // The root still holds a good picture here. Getting nothing shows that a file found in the
  // bundle ends the search, even when it can't be decoded.
  EXPECT_FALSE(VantlePalette::loadMark(platform::Bundle(dir.path() / "bundle"), root.string()));
}

// Whether the real mark can be found depends on where the tests run, so this only asks that both
// marks exist or both are absent, and checks the size when they do.
TEST(ThemeTest, MenuMarkIsSixteenPointsWhenMarkExists) {
  const auto& mark = VantlePalette::mark();
  const auto& menu = VantlePalette::menuMark();
  EXPECT_EQ(mark.has_value(), menu.has_value());
  if (menu) {
    EXPECT_EQ(menu->size(), (platform::Size{16, 16}));
  }
  // Read once: the same object every time.
  EXPECT_EQ(&VantlePalette::mark(), &mark);
}

}  // namespace
}  // namespace tavrin
