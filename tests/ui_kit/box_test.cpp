// SettingsBox, builders and frames, drawn to bitmaps.
#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "platform/ui/render.h"
#include "ui_kit/settings_box.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

using platform::Appearance;
using platform::Pixel;
using platform::Rect;

// The application object is shared by the whole process, and one test switches it to the dark
// appearance. Resetting on both sides keeps that from reaching other tests.
class BoxTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::Application::shared().resetForTesting(); }
  void TearDown() override { platform::Application::shared().resetForTesting(); }
};

TEST_F(BoxTest, CornerRadiusNeverExceedsHalfTheBox) {
  struct Case {
    double width, height, radius, expected;
  };
  // The radius is capped at half the shorter side. A box of 200 by 30 asked for 100 gets 15, and
  // one of 20 by 60 gets 10. A radius of 8 already fits and stays, and an empty box ends at 0.
  for (Case c : {Case{200, 30, 100, 15}, Case{200, 30, 8, 8}, Case{20, 60, 100, 10}, Case{0, 0, 5, 0}}) {
    SettingsBox box(SettingsTheme::card(), std::nullopt, c.radius);
    box.setFrame(Rect(0, 0, c.width, c.height));
    // No window draws these boxes, so the layer style is worked out by calling this directly.
    box.updateLayer();
    EXPECT_DOUBLE_EQ(box.layerStyle().cornerRadius, c.expected) << c.width << "x" << c.height << " r" << c.radius;
  }
}

TEST_F(BoxTest, OutlineSetsBorderWidth) {
  // With no fill the background stays unset, which is different from a fill that is transparent.
  SettingsBox box(std::nullopt, SettingsTheme::border(), 4);
  box.setFrame(Rect(0, 0, 50, 20));
  box.updateLayer();
  EXPECT_EQ(box.layerStyle().borderWidth, 1);
  EXPECT_FALSE(box.layerStyle().backgroundColor);
  box.setOutline(std::nullopt);
  // Changing the outline only marks the box for drawing. The layer keeps its old border until
  // updateLayer runs.
  EXPECT_TRUE(box.needsDisplay());
  box.updateLayer();
  EXPECT_EQ(box.layerStyle().borderWidth, 0);
  EXPECT_FALSE(box.layerStyle().borderColor);
}

TEST_F(BoxTest, RendersFillInsideAndClearOutsideTheCorners) {
  // The first colour of a pair is for the light appearance and the second for the dark, and the
  // two are chosen far apart so a mix-up shows.
  Color fill = SettingsTheme::pair(Color::hex(0xFF0000), Color::hex(0x0000FF));
  struct Case {
    Appearance appearance;
    Pixel inside;
  };
  for (const Case& c : {Case{Appearance::aqua(), {255, 0, 0, 255}}, Case{Appearance::darkAqua(), {0, 0, 255, 255}}}) {
    auto box = std::make_shared<SettingsBox>(fill, std::nullopt, 100);
    box->setFrame(Rect(0, 0, 120, 30));
    // Drawn at two pixels to the point, while the samples below are given in points.
    platform::Bitmap bitmap = platform::renderView(*box, 2, c.appearance);
    EXPECT_EQ(bitmap.pixelAtPoint({60, 15}), c.inside) << c.appearance.name();
    // The radius of 100 is capped at 15, so this corner's arc is centred on (15, 15). The point
    // (1, 1) is almost 20 from there and outside, while (1, 15) is 14 away and inside.
    EXPECT_EQ(bitmap.pixelAtPoint({1, 1}).a, 0);
    EXPECT_EQ(bitmap.pixelAtPoint({119, 29}).a, 0);
    EXPECT_EQ(bitmap.pixelAtPoint({1, 15}), c.inside);  // the capsule's flat side
  }
}

TEST_F(BoxTest, FollowsTheSystemAppearanceWithoutRebuilding) {
  auto box = std::make_shared<SettingsBox>(SettingsTheme::background(), std::nullopt, 0);
  box->setFrame(Rect(0, 0, 10, 10));
  // No appearance is passed, so the drawing follows the one set for the system.
  EXPECT_EQ(platform::renderView(*box, 1).pixel(5, 5), (Pixel{0xF3, 0xF5, 0xF9, 255}));
  platform::Application::shared().setSystemAppearance(Appearance::darkAqua());
  // The same box is drawn again with nothing set on it in between, so its colour must be looked up
  // at drawing time and not stored when the box is built.
  EXPECT_EQ(platform::renderView(*box, 1).pixel(5, 5), (Pixel{0x0F, 0x1B, 0x2D, 255}));
}

TEST(SettingsFrameTest, FitsIntoTheVisibleFrame) {
  Rect visible(0, 0, 1440, 875);
  struct Case {
    Rect frame, expected;
  };
  // A frame that fits is only moved. For the second case the furthest allowed origin is 1440 - 800
  // = 640 and 875 - 600 = 275. A frame larger than the screen in both directions shrinks to the
  // visible area, and one already inside is returned unchanged.
  for (const Case& c : {Case{Rect(-50, 100, 800, 600), Rect(0, 100, 800, 600)},
                        Case{Rect(900, 500, 800, 600), Rect(640, 275, 800, 600)},
                        Case{Rect(10, 10, 2000, 1200), visible},
                        Case{Rect(100, 100, 800, 600), Rect(100, 100, 800, 600)}}) {
    EXPECT_EQ(settingsFrame(c.frame, visible), c.expected)
        << platform::describeRect(c.frame) << " -> " << platform::describeRect(settingsFrame(c.frame, visible));
  }
}

TEST(BuilderTest, LabelsStacksSpacersAndCards) {
  auto plain = VantleUI::label("Hello", 13);
  EXPECT_FALSE(plain->isWrapping());
  EXPECT_FALSE(plain->isSelectable());
  // Compares identity, not value: the default must be the palette's own colour object.
  EXPECT_TRUE(plain->textColor().sameObject(VantlePalette::text()));
  auto wrapping = VantleUI::label("A longer text", 12, platform::FontWeight::medium, SettingsTheme::text(), true);
  EXPECT_TRUE(wrapping->isWrapping());
  // The low priority lets the layout make the label narrower than its text, which is what causes
  // the wrapping.
  EXPECT_EQ(wrapping->contentCompressionResistancePriority(platform::Orientation::horizontal), 250);
  EXPECT_EQ(wrapping->font(), platform::Font::system(12, platform::FontWeight::medium));

  auto column = VantleUI::vstack({plain, wrapping}, 6);
  EXPECT_EQ(column->orientation(), platform::Orientation::vertical);
  EXPECT_EQ(column->alignment(), platform::StackAlignment::leading);
  EXPECT_EQ(column->spacing(), 6);
  EXPECT_EQ(column->arrangedSubviews().size(), 2u);
  auto row = VantleUI::hstack({VantleUI::spacer()}, 4);
  EXPECT_EQ(row->alignment(), platform::StackAlignment::centerY);
  auto spacer = row->arrangedSubviews().front();
  // At the lowest priority the spacer neither holds on to its size nor resists being squeezed, so
  // it takes up the free room in a row and gives way before its neighbours.
  EXPECT_EQ(spacer->contentHuggingPriority(platform::Orientation::horizontal), 1);
  EXPECT_EQ(spacer->contentCompressionResistancePriority(platform::Orientation::horizontal), 1);

  auto content = std::make_shared<platform::View>();
  auto card = VantleUI::card(content);
  EXPECT_EQ(content->superview(), card.get());
  // Constraints made from the autoresizing mask would conflict with the card's own, so the card
  // has to switch them off.
  EXPECT_FALSE(content->translatesAutoresizingMaskIntoConstraints());
  EXPECT_EQ(card->layerStyle().cornerRadius, 14);
  EXPECT_EQ(card->layerStyle().borderWidth, 1);
  EXPECT_EQ(card->constraints().size(), 4u);
  // Pinned at the default 18-point insets.
  card->setFrame(Rect(0, 0, 200, 100));
  // Constraints change frames only in a layout pass. Afterwards the content is 200 - 36 = 164 wide
  // and 100 - 36 = 64 high.
  card->layoutSubtreeIfNeeded();
  EXPECT_EQ(content->frame().size, (platform::Size{164, 64}));
}

TEST(BuilderTest, FillMakesEveryViewAsWideAsTheContainer) {
  auto container = std::make_shared<platform::View>();
  auto a = std::make_shared<platform::View>(), b = std::make_shared<platform::View>();
  container->addSubview(a);
  container->addSubview(b);
  // The views are added to the container first, because a constraint between two views needs a
  // common ancestor when it is activated.
  VantleUI::fill({a, b}, *container);
  // The single constraint is held by the view itself and names the container as its second item.
  EXPECT_EQ(a->constraints().size(), 1u);
  EXPECT_TRUE(a->constraints().front()->isActive());
  EXPECT_EQ(a->constraints().front()->secondItem(), container.get());
}

TEST(BuilderTest, TintedSymbolIsNoneForUnknownNames) {
  // An unknown name gives an empty result, so a caller has to check it before drawing.
  EXPECT_FALSE(tintedSymbol("no.such.symbol", 12, SettingsTheme::text()));
  auto image = tintedSymbol("lock", 12, Color::hex(0x00FF00));
  ASSERT_TRUE(image);
  platform::Bitmap bitmap = image->rasterize(2);
  // The sample point lies in the middle across and three quarters along the height, where the
  // symbol has solid colour. Full green with full alpha shows that the tint replaced the symbol's
  // own colour.
  EXPECT_EQ(bitmap.pixel(bitmap.pixelWidth() / 2, bitmap.pixelHeight() * 3 / 4), (Pixel{0, 255, 0, 255}));
}

}  // namespace
}  // namespace tavrin
