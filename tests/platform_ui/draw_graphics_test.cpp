// Drawing over bitmaps: fills, strokes, clips, gradients, alpha, transforms,
// dynamic colours and flipped coordinates, checked by pixel.
#include <gtest/gtest.h>

#include "platform/ui/bitmap.h"
#include "platform/ui/color.h"
#include "platform/ui/graphics.h"

namespace tavrin::platform {
namespace {

// Alpha defaults to 255, so a call with three values expects an opaque pixel. Colour values here
// are not multiplied by alpha: white at half alpha is written 255, 255, 255, 128.
Pixel rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return Pixel{r, g, b, a}; }

TEST(DrawColorTest, HexComponentsAndAlpha) {
  RGBA lime = Color::hex(0xD8FF00).components(Appearance::aqua());
  // 0xD8 is 13 * 16 + 8 = 216. Each byte is divided by 255, so 0xFF gives exactly 1.0.
  EXPECT_DOUBLE_EQ(lime.red, 216 / 255.0);
  EXPECT_DOUBLE_EQ(lime.green, 1.0);
  EXPECT_DOUBLE_EQ(lime.blue, 0.0);
  EXPECT_DOUBLE_EQ(lime.alpha, 1.0);
  EXPECT_EQ(Color::hex(0xFFFFFF, 0.85).components(Appearance::aqua()), (RGBA{1, 1, 1, 0.85}));
  // Two calls to black() must count as one and the same colour object, while withAlpha gives a
  // separate one.
  EXPECT_TRUE(Color::black().sameObject(Color::black()));
  EXPECT_FALSE(Color::black().withAlpha(0.5).sameObject(Color::black()));
}

TEST(DrawColorTest, DynamicColourResolvesPerAppearance) {
  Color light = Color::hex(0x111111), dark = Color::hex(0xEEEEEE);
  Color pair = Color::dynamic(light, dark);
  struct Case {
    const char* appearance;
    bool dark;
  };
  // An appearance name the code doesn't know, such as "somethingElse", falls back to the light
  // colour.
  for (Case c : {Case{"aqua", false}, Case{"darkAqua", true}, Case{"vibrantDark", true},
                 Case{"accessibilityHighContrastDarkAqua", true}, Case{"vibrantLight", false},
                 Case{"somethingElse", false}}) {
    SCOPED_TRACE(c.appearance);
    EXPECT_TRUE(pair.resolvedFor(Appearance(c.appearance)).sameObject(c.dark ? dark : light));
  }
  // withAlpha keeps a dynamic colour dynamic.
  Color half = pair.withAlpha(0.5);
  EXPECT_TRUE(half.isDynamic());
  // The dark colour's 0xEE is kept in all three channels and just the alpha changes, so the 0.5
  // reached both halves of the pair without merging them.
  EXPECT_EQ(half.components(Appearance::darkAqua()), (RGBA{0xEE / 255.0, 0xEE / 255.0, 0xEE / 255.0, 0.5}));
}

TEST(DrawColorTest, CurrentAppearanceScopeRestores) {
  Color pair = Color::dynamic(Color::white(), Color::black());
  // Without an argument, components() resolves against the current appearance, which has to be
  // aqua here for the light colour, white, to come out.
  EXPECT_EQ(pair.components().red, 1.0);
  {
    // The scope changes the current appearance until the closing brace. The check after the block
    // fails if its end does not put aqua back.
    AppearanceScope scope(Appearance::darkAqua());
    EXPECT_EQ(pair.components().red, 0.0);
  }
  EXPECT_EQ(Appearance::current().name(), "aqua");
}

TEST(DrawGraphicsTest, FillsAtBackingScale) {
  Bitmap bitmap = Bitmap::forPoints({20, 10}, 2);
  ASSERT_EQ(bitmap.pixelWidth(), 40);
  ASSERT_EQ(bitmap.pixelHeight(), 20);
  GraphicsContext context(bitmap);
  // At scale 2, points 0 to 10 cover pixels 0 to 19, so pixel 19 is the last red one and pixel 20
  // is clear. pixel() counts in pixels and pixelAtPoint() in points: point (15, 5) is pixel (30,
  // 10).
  context.fillRect(Rect(0, 0, 10, 10), Color::hex(0xFF0000));
  EXPECT_EQ(bitmap.pixel(5, 5), rgb(255, 0, 0));
  EXPECT_EQ(bitmap.pixel(19, 19), rgb(255, 0, 0));
  EXPECT_EQ(bitmap.pixel(20, 5), Pixel{});
  EXPECT_EQ(bitmap.pixelAtPoint({15, 5}), Pixel{});
}

TEST(DrawGraphicsTest, RoundedRectLeavesCornersClear) {
  Bitmap bitmap = Bitmap::forPoints({40, 20}, 2);
  GraphicsContext context(bitmap);
  context.fill(Path::roundedRect(Rect(0, 0, 40, 20), 10), Color::hex(0x00FF00));
  // The corner arc is centred on (10, 10). This point is about 13.4 points from it, beyond the
  // radius of 10, so even a softened edge doesn't reach it.
  EXPECT_EQ(bitmap.pixelAtPoint({0.5, 0.5}).a, 0);
  EXPECT_EQ(bitmap.pixelAtPoint({39.5, 19.5}).a, 0);
  EXPECT_EQ(bitmap.pixelAtPoint({20, 10}), rgb(0, 255, 0));
  // With a height of twice the radius, the left side touches x = 0 at y = 10 alone, so this point
  // near the edge is still inside.
  EXPECT_EQ(bitmap.pixelAtPoint({1, 10}), rgb(0, 255, 0));
}

TEST(DrawGraphicsTest, OvalStrokeAndClip) {
  Bitmap bitmap = Bitmap::forPoints({20, 20}, 1);
  GraphicsContext context(bitmap);
  context.save();
  // The clip belongs to the saved state. Without the restore below, the stroke would be cut at x =
  // 10 and the check at x = 15 would fail.
  context.clipToRect(Rect(0, 0, 10, 20));
  context.fill(Path::oval(Rect(0, 0, 20, 20)), Color::black());
  context.restore();
  EXPECT_EQ(bitmap.pixel(5, 10).a, 255);
  EXPECT_EQ(bitmap.pixel(15, 10).a, 0);  // clipped away
  Path line;
  line.moveTo({0, 18.5}).lineTo({20, 18.5});
  line.lineWidth = 1;
  context.stroke(line, Color::hex(0x0000FF));
  EXPECT_EQ(bitmap.pixel(15, 18), rgb(0, 0, 255));
  EXPECT_EQ(bitmap.pixel(15, 17).a, 0);
}

TEST(DrawGraphicsTest, AlphaAndTransforms) {
  Bitmap bitmap = Bitmap::forPoints({20, 20}, 1);
  GraphicsContext context(bitmap);
  context.save();
  context.translate(10, 10);
  // Half of 255 is 127.5, which is expected as 128. The move and the alpha are both undone by
  // restore, so the black square further down is opaque and starts at the origin.
  context.setAlpha(0.5);
  context.fillRect(Rect(0, 0, 5, 5), Color::white());
  context.restore();
  EXPECT_EQ(bitmap.pixel(12, 12), rgb(255, 255, 255, 128));
  EXPECT_EQ(bitmap.pixel(5, 5).a, 0);
  context.save();
  context.scale(2, 2);
  // Doubled, the square covers pixels 0 to 3 on both axes, which makes (4, 4) the first pixel
  // outside it.
  context.fillRect(Rect(0, 0, 2, 2), Color::black());
  context.restore();
  EXPECT_EQ(bitmap.pixel(3, 3).a, 255);
  EXPECT_EQ(bitmap.pixel(4, 4).a, 0);
}

TEST(DrawGraphicsTest, LinearGradientByAngleStartsAtTheTop) {
  auto gradient = Gradient::make({Color::white(), Color::black()});
  ASSERT_TRUE(gradient);
  // One colour is not enough for a gradient, and make() then returns nothing.
  EXPECT_FALSE(Gradient::make(std::vector<Color>{Color::white()}));
  Bitmap bitmap = Bitmap::forPoints({10, 100}, 1);
  GraphicsContext context(bitmap);
  // In y-down coordinates 90 degrees runs from the top downwards.
  context.drawLinearGradient(*gradient, Rect(0, 0, 10, 100), 90);
  // Taken at pixel centres, row 1 is 1.5 % of the way to black (about 251), row 50 is 50.5 %
  // (about 126) and row 98 is 98.5 % (about 4).
  EXPECT_GT(bitmap.pixel(5, 1).r, 240);
  EXPECT_LT(bitmap.pixel(5, 98).r, 15);
  EXPECT_NEAR(bitmap.pixel(5, 50).r, 127, 4);
}

TEST(DrawGraphicsTest, DynamicFillFollowsContextAppearance) {
  Color pair = Color::dynamic(Color::hex(0xFF0000), Color::hex(0x0000FF));
  struct Case {
    Appearance appearance;
    Pixel expected;
  };
  for (const Case& c : {Case{Appearance::aqua(), rgb(255, 0, 0)}, Case{Appearance::darkAqua(), rgb(0, 0, 255)}}) {
    Bitmap bitmap = Bitmap::forPoints({4, 4}, 1);
    GraphicsContext context(bitmap, c.appearance);
    // The colour is resolved with the appearance given to the context, not with the current one,
    // which the test leaves alone.
    context.paint(pair);
    EXPECT_EQ(bitmap.pixel(1, 1), c.expected) << c.appearance.name();
  }
}

TEST(DrawGraphicsTest, SourceAtopRecoloursOnlyDrawnPixels) {
  Bitmap bitmap = Bitmap::forPoints({10, 10}, 1);
  GraphicsContext context(bitmap);
  context.beginTransparencyLayer();
  context.fillRect(Rect(0, 0, 5, 10), Color::black());
  // Source-atop paints where the layer already has ink and keeps that ink's alpha. The green
  // covers the full width, yet shows just over the black left half, x 0 to 5.
  context.setCompositing(CompositeOp::sourceAtop);
  context.fillRect(Rect(0, 0, 10, 10), Color::hex(0x00FF00));
  context.endTransparencyLayer();
  EXPECT_EQ(bitmap.pixel(2, 5), rgb(0, 255, 0));
  EXPECT_EQ(bitmap.pixel(7, 5).a, 0);
}

TEST(DrawGraphicsTest, UnflippedCoordinatesStartAtTheBottomLeft) {
  Bitmap bitmap = Bitmap::forPoints({10, 10}, 2);
  GraphicsContext context(bitmap);
  context.useUnflippedCoordinates();
  EXPECT_FALSE(context.isFlipped());
  // With y counted upwards, 0 to 2 is the bottom strip, which is 8 to 10 from the top.
  // pixelAtPoint still counts from the top, so the ink is found at y = 9.
  context.fillRect(Rect(0, 0, 10, 2), Color::black());
  EXPECT_EQ(bitmap.pixelAtPoint({5, 9}).a, 255);
  EXPECT_EQ(bitmap.pixelAtPoint({5, 1}).a, 0);
}

TEST(DrawGraphicsTest, UnbalancedRestoreIsHarmless) {
  Bitmap bitmap = Bitmap::forPoints({4, 4}, 1);
  GraphicsContext context(bitmap);
  // No save came before this. The context must stay usable, which the fill after it shows.
  context.restore();
  context.fillRect(Rect(0, 0, 4, 4), Color::black());
  EXPECT_EQ(bitmap.pixel(2, 2).a, 255);
}

TEST(DrawBitmapTest, RGBARoundTripAndCopies) {
  // Four bytes a pixel, row by row, so 16 bytes make 2 x 2 pixels and bytes 4 to 7 are pixel (1,
  // 0). The same buffer is too short for the 4 x 4 bitmap below, which needs 64.
  std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255};
  Bitmap bitmap = Bitmap::fromRGBA(2, 2, rgba);
  EXPECT_EQ(bitmap.pixel(0, 0), rgb(255, 0, 0));
  EXPECT_EQ(bitmap.pixel(1, 0), rgb(0, 255, 0, 128));
  EXPECT_EQ(bitmap.pixel(1, 1), rgb(10, 20, 30));
  Bitmap copy = bitmap;
  EXPECT_EQ(copy.rgba(), bitmap.rgba());
  // A position outside the bitmap reads as a clear pixel.
  EXPECT_EQ(bitmap.pixel(-1, 0), Pixel{});
  // Too short a buffer gives a clear bitmap rather than reading past the end.
  EXPECT_EQ(Bitmap::fromRGBA(4, 4, rgba).pixel(0, 0), Pixel{});
}

}  // namespace
}  // namespace tavrin::platform
