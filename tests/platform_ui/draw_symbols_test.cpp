// Named symbol images, images and PNG encoding.
#include <gtest/gtest.h>

#include "platform/ui/graphics.h"
#include "platform/ui/image.h"
#include "platform/ui/png.h"
#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

// Every name the application asks for.
const char* const kUsedSymbols[] = {
    "lock", "chevron.down", "square.and.pencil", "mic", "keyboard", "info.circle", "heart.fill", "heart",
    "gearshape", "exclamationmark.triangle.fill", "doc.on.doc", "clock.arrow.circlepath",
    "checkmark.circle.fill", "square.stack.3d.up", "book", "cpu", "command", "textformat",
    "slider.horizontal.3"};

// Counts pixels with any alpha at all, so the faint edge pixels of a smoothed shape count as much
// as solid ones.
int inkedPixels(const Bitmap& bitmap) {
  int n = 0;
  for (int y = 0; y < bitmap.pixelHeight(); ++y)
    for (int x = 0; x < bitmap.pixelWidth(); ++x) n += bitmap.pixel(x, y).a > 0;
  return n;
}

TEST(DrawSymbolsTest, KnownSymbolsDrawInkWithinTheirBox) {
  for (const char* name : kUsedSymbols) {
    SCOPED_TRACE(name);
    auto image = Image::symbol(name, 16);
    // Stops here when the name is unknown, as the lines below use the image.
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isTemplate());
    EXPECT_EQ(image->symbolName(), name);
    EXPECT_GT(image->size().width, 4);
    EXPECT_GT(image->size().height, 4);
    Bitmap bitmap = image->rasterize(2);
    int ink = inkedPixels(bitmap);
    EXPECT_GT(ink, 20);
    // Fewer inked pixels than the box holds means that some stay clear, so a plain filled box does
    // not pass as a symbol.
    EXPECT_LT(ink, bitmap.pixelWidth() * bitmap.pixelHeight());
  }
}

TEST(DrawSymbolsTest, UnknownNamesGiveNothing) {
  // Names must match exactly: "Lock" fails although "lock" exists, and the empty name is refused
  // too.
  for (const char* name : {"", "no.such.symbol", "Lock", "gear shape"}) {
    EXPECT_FALSE(Image::symbol(name, 13)) << name;
    EXPECT_FALSE(Image::hasSymbol(name)) << name;
  }
  // A known name with a point size of zero gives no image either.
  EXPECT_FALSE(Image::symbol("lock", 0));
}

TEST(DrawSymbolsTest, SizeFollowsPointSizeAndWeightThickensStrokes) {
  auto small = Image::symbol("gearshape", 10), large = Image::symbol("gearshape", 20);
  EXPECT_DOUBLE_EQ(large->size().width, small->size().width * 2);
  auto light = Image::symbol("info.circle", 16, FontWeight::light);
  auto bold = Image::symbol("info.circle", 16, FontWeight::bold);
  // Both images have the same point size, so the extra ink comes from the heavier weight.
  EXPECT_GT(inkedPixels(bold->rasterize(2)), inkedPixels(light->rasterize(2)));
}

TEST(DrawSymbolsTest, TintedImageTakesTheColourOnlyWhereItHasInk) {
  auto image = Image::symbol("heart.fill", 20);
  Color pair = Color::dynamic(Color::hex(0xFF0000), Color::hex(0x00FF00));
  // The tinted image keeps the pair, not one resolved colour: the same object gives red and then
  // green in the loop below. It is no longer a template, as it now has a colour of its own.
  Image tinted = image->tinted(pair);
  EXPECT_FALSE(tinted.isTemplate());
  for (bool dark : {false, true}) {
    Bitmap bitmap = tinted.rasterize(2, dark ? Appearance::darkAqua() : Appearance::aqua());
    Pixel centre = bitmap.pixel(bitmap.pixelWidth() / 2, bitmap.pixelHeight() / 2);
    EXPECT_EQ(centre, (dark ? Pixel{0, 255, 0, 255} : Pixel{255, 0, 0, 255}));
    EXPECT_EQ(bitmap.pixel(0, 0).a, 0);  // outside the heart stays clear
  }
}

TEST(DrawSymbolsTest, ImagesDrawUprightInUnflippedContexts) {
  // The triangle's apex is at its visual top in both orientations.
  auto image = Image::symbol("exclamationmark.triangle.fill", 20);
  for (bool flipped : {true, false}) {
    Bitmap bitmap = Bitmap::forPoints(image->size(), 2);
    GraphicsContext context(bitmap);
    if (!flipped) {
      // Moving by the height and then mirroring turns y into height - y, so y = 0 lands on the
      // bottom edge. The order matters: after the mirroring, the same move would push the drawing
      // out of the bitmap. setFlipped then tells the context which way is up.
      context.translate(0, image->size().height);
      context.scale(1, -1);
      context.setFlipped(false);
    }
    image->draw(context, Rect(Point{0, 0}, image->size()));
    int w = bitmap.pixelWidth(), h = bitmap.pixelHeight();
    // Near the top the triangle is narrow and misses this column, while near the bottom its base
    // reaches it. An upside-down image would fail both checks.
    EXPECT_EQ(bitmap.pixel(w / 8, h / 6).a, 0) << flipped;
    EXPECT_GT(bitmap.pixel(w / 8, h - 4).a, 0) << flipped;
  }
}

TEST(DrawPngTest, SameDrawingGivesSameBytesAndRoundTrips) {
  auto draw = [] {
    Bitmap bitmap = Bitmap::forPoints({30, 20}, 2);
    GraphicsContext context(bitmap);
    // The alpha of 0.8 brings translucent pixels into the picture, so the round trip below covers
    // more than opaque and clear ones.
    context.fill(Path::roundedRect(Rect(2, 2, 26, 16), 6), Color::hex(0x3366CC, 0.8));
    Image::symbol("lock", 12)->draw(context, Point{4, 4});
    return bitmap;
  };
  auto a = pngBytes(draw()), b = pngBytes(draw());
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  // A PNG starts with the byte 0x89 followed by the letters PNG. The check for empty output above
  // makes this index valid.
  EXPECT_EQ(a[1], 'P');
  auto decoded = readPNG(a, 2);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rgba(), draw().rgba());
  // Bytes that are no PNG decode to nothing, and an empty bitmap encodes to no bytes.
  EXPECT_FALSE(readPNG({1, 2, 3}));
  EXPECT_TRUE(pngBytes(Bitmap()).empty());
}

TEST(DrawPngTest, WritesFilesAndReportsFailure) {
  testing::TempDir dir;
  Bitmap bitmap = Bitmap::forPoints({4, 4}, 1);
  std::string path = (dir.path() / "picture.png").string();
  EXPECT_TRUE(writePNG(bitmap, path));
  EXPECT_TRUE(readPNGFile(path));
  EXPECT_TRUE(Image::fromPNGFile(path));
  // The folder is not created on the way: writing into a missing one returns false.
  EXPECT_FALSE(writePNG(bitmap, (dir.path() / "missing" / "x.png").string()));
  EXPECT_FALSE(Image::fromPNGFile((dir.path() / "none.png").string()));
}

}  // namespace
}  // namespace tavrin::platform
