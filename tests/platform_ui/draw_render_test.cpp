// Rendering view trees to bitmaps and PNG.
#include <gtest/gtest.h>

#include <optional>

#include "platform/ui/application.h"
#include "platform/ui/graphics.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"

namespace tavrin::platform {
namespace {

const Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kClear{};

// A view that fills its bounds and remembers how it was drawn.
class Swatch : public View {
 public:
  Swatch(const Rect& frame, Color color, bool flipped = false) : View(frame), color_(std::move(color)) {
    setFlipped(flipped);
  }
  // Fills in the view's own coordinates and notes the state the renderer set up for it. The notes
  // hold the latest draw, while the counter adds up over renders of the same view.
  void draw(GraphicsContext& context) override {
    drawnFlipped = context.isFlipped();
    drawnIn = Appearance::current();
    ++draws;
    context.fillRect(bounds(), color_);
  }
  bool drawnFlipped = false;
  Appearance drawnIn;
  // Tells a view that was skipped from one that was drawn and then covered, which the pixels alone
  // can't show.
  int draws = 0;

 private:
  Color color_;
};

class RenderTest : public ::testing::Test {
 protected:
  // The application object is shared by the whole process, so it is reset on both sides of a test:
  // nothing left by an earlier test gets in, and nothing from this one stays behind.
  void SetUp() override { Application::shared().resetForTesting(); }
  void TearDown() override { Application::shared().resetForTesting(); }
};

TEST_F(RenderTest, ChildrenSitWhereTheirFramesSayInEitherOrientation) {
  struct Case {
    bool parentFlipped, childFlipped;
    double top;  // child's top edge in the picture
  };
  // The child is 20 high at y = 10 in a parent 100 high. Counted from the bottom, its top edge is
  // 100 - 10 - 20 = 70 from the top of the picture; in a flipped parent it is 10. The child's own
  // orientation must not move it.
  for (Case c : {Case{false, false, 70}, Case{false, true, 70}, Case{true, false, 10}, Case{true, true, 10}}) {
    SCOPED_TRACE(std::to_string(c.parentFlipped) + std::to_string(c.childFlipped));
    auto root = std::make_shared<Swatch>(Rect(0, 0, 100, 100), Color::hex(0x0000FF), c.parentFlipped);
    auto child = std::make_shared<Swatch>(Rect(10, 10, 20, 20), Color::hex(0xFF0000), c.childFlipped);
    // A mark in the child's own top-left corner (its visual top-left).
    auto mark = std::make_shared<Swatch>(Rect(0, c.childFlipped ? 0 : 15, 5, 5), Color::hex(0x00FF00));
    // In an unflipped child 20 high, a mark 5 high touches the top edge at y = 15, as 15 + 5 = 20.
    // In a flipped one that place is y = 0.
    child->addSubview(mark);
    root->addSubview(child);
    Bitmap bitmap = renderView(*root, 1);
    // In turn: the child's middle, the parent one row above the child, and the mark, which spans x
    // 10 to 15 and the first five rows of the child.
    EXPECT_EQ(bitmap.pixel(20, static_cast<int>(c.top) + 10), kRed);
    EXPECT_EQ(bitmap.pixel(20, static_cast<int>(c.top) - 1), kBlue);
    EXPECT_EQ(bitmap.pixel(12, static_cast<int>(c.top) + 2), kGreen);
    EXPECT_EQ(child->drawnFlipped, c.childFlipped);
  }
}

TEST_F(RenderTest, HiddenViewsAndTheirSubtreesAreSkipped) {
  auto root = std::make_shared<Swatch>(Rect(0, 0, 40, 40), Color::hex(0x0000FF));
  auto hidden = std::make_shared<Swatch>(Rect(0, 0, 40, 40), Color::hex(0xFF0000));
  auto inner = std::make_shared<Swatch>(Rect(0, 0, 40, 40), Color::hex(0x00FF00));
  hidden->addSubview(inner);
  // Set on the parent alone. The inner view is not hidden itself, so it is left out just because
  // its parent is.
  hidden->setHidden(true);
  root->addSubview(hidden);
  EXPECT_EQ(renderView(*root, 1).pixel(20, 20), kBlue);
  EXPECT_EQ(inner->draws, 0);
}

TEST_F(RenderTest, AlphaAppliesToTheSubtreeAsOneGroup) {
  auto root = std::make_shared<View>(Rect(0, 0, 20, 20));
  auto group = std::make_shared<Swatch>(Rect(0, 0, 20, 20), Color::hex(0xFF0000));
  group->addSubview(std::make_shared<Swatch>(Rect(0, 0, 20, 20), Color::hex(0xFF0000)));
  // The root paints nothing, so the pixel comes from this group alone: 255 * 0.5 = 127.5, expected
  // as 128.
  group->setAlphaValue(0.5);
  root->addSubview(group);
  // Two opaque layers at half alpha as a group: 50 %, not 75 %.
  EXPECT_EQ(renderView(*root, 1).pixel(10, 10), (Pixel{255, 0, 0, 128}));
}

TEST_F(RenderTest, LayerBackgroundRadiusMaskAndBorder) {
  auto root = std::make_shared<View>(Rect(0, 0, 40, 40));
  LayerStyle& layer = root->layer();
  layer.backgroundColor = Color::hex(0x0000FF);
  layer.cornerRadius = 10;
  // The red child reaches into the left corners. Without the mask it would fill the corner point
  // checked below, which lies outside the rounded edge.
  layer.masksToBounds = true;
  layer.borderColor = Color::hex(0x00FF00);
  layer.borderWidth = 2;
  root->addSubview(std::make_shared<Swatch>(Rect(0, 0, 20, 40), Color::hex(0xFF0000)));
  Bitmap bitmap = renderView(*root, 2);
  EXPECT_EQ(bitmap.pixelAtPoint({0.5, 0.5}), kClear);      // masked corner
  EXPECT_EQ(bitmap.pixelAtPoint({10, 20}), kRed);           // child
  EXPECT_EQ(bitmap.pixelAtPoint({30, 20}), kBlue);          // background
  EXPECT_EQ(bitmap.pixelAtPoint({1, 20}), kGreen);          // border above the child
  EXPECT_EQ(bitmap.pixelAtPoint({39, 20}), kGreen);
  EXPECT_EQ(bitmap.pixelAtPoint({15, 2.5}), kRed);          // border is 2 points, inside
}

TEST_F(RenderTest, ClipViewsShowOnlyTheScrolledPart) {
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 50, 50));
  auto document = std::make_shared<Swatch>(Rect(0, 0, 50, 200), Color::hex(0x0000FF), true);
  document->addSubview(std::make_shared<Swatch>(Rect(0, 100, 50, 10), Color::hex(0xFF0000)));
  scroll->setDocumentView(document);
  scroll->layoutSubtreeIfNeeded();
  // Puts document y = 80 at the top of the 50-point view, so 80 to 130 is visible. The red band at
  // 100 to 110 then shows at 20 to 30, and row 5 is document y = 85, above the band.
  scroll->contentView()->scrollToPoint({0, 80});
  Bitmap bitmap = renderView(*scroll, 1);
  // The picture has the size of the scroll view, not the 200 points of the document.
  EXPECT_EQ(bitmap.pixelHeight(), 50);
  EXPECT_EQ(bitmap.pixel(25, 25), kRed);  // document y 105 shows at 25
  EXPECT_EQ(bitmap.pixel(25, 5), kBlue);
}

TEST_F(RenderTest, ViewsDrawInTheirEffectiveAppearance) {
  Color pair = Color::dynamic(Color::hex(0xFF0000), Color::hex(0x0000FF));
  // Root and child share one colour pair, so a difference between their pixels can come from the
  // appearance alone.
  auto root = std::make_shared<Swatch>(Rect(0, 0, 20, 10), pair);
  auto darkChild = std::make_shared<Swatch>(Rect(10, 0, 10, 10), pair);
  darkChild->setAppearance(Appearance::darkAqua());
  root->addSubview(darkChild);
  Bitmap bitmap = renderView(*root, 1);
  EXPECT_EQ(bitmap.pixel(5, 5), kRed);
  EXPECT_EQ(bitmap.pixel(15, 5), kBlue);
  // The child's appearance is also the current one while it draws, so code in draw() that asks for
  // the current appearance gets the dark one.
  EXPECT_EQ(darkChild->drawnIn, Appearance::darkAqua());
  // Rendering in dark leaves the root's own appearance as it was.
  EXPECT_EQ(renderView(*root, 1, Appearance::darkAqua()).pixel(5, 5), kBlue);
  // Still empty: the appearance passed to the render was not stored in the view.
  EXPECT_FALSE(root->appearance());
}

TEST_F(RenderTest, SameTreeGivesSamePNGBytes) {
  // Builds a fresh tree on each call, so a and b share no views.
  auto build = [] {
    auto root = std::make_shared<View>(Rect(0, 0, 160, 60));
    root->layer().backgroundColor = Color::hex(0xF3F5F9);
    auto label = TextField::labelWithString("Same bytes every time");
    label->setFrame(Rect(8, 20, 150, 20));
    root->addSubview(label);
    return root;
  };
  auto a = build(), b = build();
  auto first = renderViewPNG(*a, 2);
  EXPECT_FALSE(first.empty());
  // A second render of one tree must not differ from the first, and neither may a separate tree
  // with the same content. The last check shows that the bytes do change with the scale.
  EXPECT_EQ(first, renderViewPNG(*a, 2));
  EXPECT_EQ(first, renderViewPNG(*b, 2));
  EXPECT_NE(first, renderViewPNG(*a, 1));
}

// An opaque window's bitmap is not cleared before drawing, as its background
// paints every pixel; any other root must still start from a clear bitmap. A
// bitmap's memory that comes back dirty shows when the wrong road is taken:
// each render must match the drawing into a cleared bitmap.
TEST_F(RenderTest, OnlyRootsThatPaintEveryPixelSkipTheClear) {
  struct Case {
    const char* name;
    Size content;
    double scale;
    std::optional<Color> background;
    bool opaque;
    double alpha;
  };
  // The opaque flag and the background vary separately, as the flag alone proves nothing: a
  // background with alpha 0.5 leaves each pixel partly clear even when the window says it is
  // opaque. In the last case 60.5 points at scale 1 cover half of the last pixel column, so old
  // memory could show through there.
  const Case cases[] = {
      {"opaque window", {60, 40}, 2, std::nullopt, true, 1},
      {"opaque background of its own", {60, 40}, 2, Color::hex(0x336699), false, 1},
      {"see-through background", {60, 40}, 2, Color::srgb(0.2, 0.4, 0.6, 0.5), true, 1},
      {"no background", {60, 40}, 2, std::nullopt, false, 1},
      {"faded view", {60, 40}, 2, std::nullopt, true, 0.5},
      {"half a pixel at the edge", {60.5, 40.5}, 1, std::nullopt, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window window(Rect(Point{0, 0}, c.content), WindowStyle::titled);
    window.isOpaque = c.opaque;
    window.backgroundColor = c.background;
    View& root = *window.frameView();
    root.setAlphaValue(c.alpha);
    root.addSubview(std::make_shared<Swatch>(Rect(10, 10, 30, 20), Color::hex(0xFF0000)));
    Bitmap expected = Bitmap::forPoints(root.frame().size, c.scale);
    {
      // The reference picture is drawn with the root's effective appearance, and the context is
      // gone before the bitmap is compared.
      GraphicsContext context(expected, root.effectiveAppearance());
      drawViewHierarchy(root, context);
    }
    // Nothing obliges the allocator to hand the dirty memory to the next bitmap, so a single round
    // could pass by luck.
    for (int round = 0; round < 3; ++round) {
      {
        // Leave dirty memory of the bitmap's size for the next one to take.
        Bitmap dirty = Bitmap::forPoints(root.frame().size, c.scale);
        // Plain cairo calls paint each pixel with a colour that is non-zero in every channel. The
        // bitmap is freed at the end of this block, before renderView asks for memory of the same
        // size.
        cairo_t* cr = cairo_create(dirty.surface());
        cairo_set_source_rgba(cr, 0.1, 0.9, 0.3, 0.7);
        cairo_paint(cr);
        cairo_destroy(cr);
      }
      Bitmap drawn = renderView(root, c.scale);
      // Sizes come first and stop the test, since comparing the bytes of pictures of different
      // sizes would say nothing useful.
      ASSERT_EQ(drawn.pixelWidth(), expected.pixelWidth());
      ASSERT_EQ(drawn.pixelHeight(), expected.pixelHeight());
      EXPECT_EQ(drawn.rgba(), expected.rgba());
    }
  }
}

}  // namespace
}  // namespace tavrin::platform
