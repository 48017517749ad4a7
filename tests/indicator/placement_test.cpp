/*
 * Checks how the pill's preset size, its stored position text and its on-screen frame are worked
 * out. Two base geometries, one with a notch between two top wings and one without, are copied and
 * altered for the cases. Position, size and geometry go into the frame calculation, which returns
 * a frame and a mode string; a drop runs the other way, from a centre point back to a position.
 * The y axis grows upwards, so a larger y is nearer the top of the screen.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "indicator/indicator_placement.h"
#include "indicator/indicator_position.h"
#include "indicator/indicator_size.h"

namespace tavrin {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

const Rect kScreen(0, 0, 1512, 982);
// Spans y 38 to 944 of the 982 pt screen. Bottom and custom frames are measured from these edges,
// so changing them shifts the expected numbers below.
const Rect kVisible(0, 38, 1512, 906);
// The wings leave x 662 to 850 free, a gap centred on 756, the middle of the screen. The right
// wing is given before the left.
const IndicatorScreenGeometry kNotched{kScreen, kVisible, 30, Rect(850, 952, 662, 30), Rect(0, 952, 662, 30)};
const IndicatorScreenGeometry kPlain{kScreen, kVisible, 0, std::nullopt, std::nullopt};

TEST(IndicatorSizeTest, PresetsAndStoredText) {
  EXPECT_EQ(dimensions(IndicatorSize::compact), (Size{96, 26}));
  EXPECT_EQ(dimensions(IndicatorSize::comfort), (Size{115, 31}));
  EXPECT_EQ(dimensions(IndicatorSize::expanded), (Size{139, 38}));
  EXPECT_EQ(indicatorSizeFromStored(std::nullopt), IndicatorSize::compact);
  EXPECT_EQ(indicatorSizeFromStored("expanded"), IndicatorSize::expanded);
  // Matching is exact: a capital, a leading space or an unknown word gives compact instead of an
  // error.
  for (const char* bad : {"Expanded", " comfort", "large", ""}) {
    EXPECT_EQ(indicatorSizeFromStored(std::string(bad)), IndicatorSize::compact) << bad;
  }
}

struct StoredCase {
  std::optional<std::string> text;
  IndicatorPosition expected;
};

TEST(IndicatorPositionTest, StoredTextsOfAnyShapeRead) {
  // After the custom prefix, pieces between commas that are not numbers drop out and exactly two
  // numbers must remain. So 0.1,x,0.3 reads as (0.1, 0.3), while one or three numbers give top, as
  // do nan and inf. Finite values are clamped to 0 to 1, which turns 2,-1 into (1, 0).
  const StoredCase cases[] = {
      {std::nullopt, IndicatorPosition::top()},
      {"top", IndicatorPosition::top()},
      {"Top", IndicatorPosition::top()},
      {"bottom", IndicatorPosition::bottom()},
      {"Bottom", IndicatorPosition::top()},
      {" bottom", IndicatorPosition::top()},
      {"custom:0.2500,0.8000", IndicatorPosition::custom(0.25, 0.8)},
      {"custom:abc", IndicatorPosition::top()},
      {"custom:2,-1", IndicatorPosition::custom(1, 0)},
      {"custom:nan,0.5", IndicatorPosition::top()},
      {"custom:inf,0.5", IndicatorPosition::top()},
      {"custom:0.1,0.2,0.3", IndicatorPosition::top()},
      {"custom:0.1,x,0.3", IndicatorPosition::custom(0.1, 0.3)},
      {"custom:,,0.4,,0.6,", IndicatorPosition::custom(0.4, 0.6)},
      {"custom:0.5", IndicatorPosition::top()},
      {"custom: 0.5,0.5", IndicatorPosition::top()},
  };
  for (const StoredCase& c : cases) {
    EXPECT_TRUE(IndicatorPosition::fromStored(c.text) == c.expected) << c.text.value_or("<absent>");
  }
  // Four decimals are kept, so a stored position moves in steps of 0.0001, about 0.15 pt across
  // 1512 pt.
  EXPECT_EQ(IndicatorPosition::custom(0.25, 0.8).stored(), "custom:0.2500,0.8000");
  EXPECT_EQ(IndicatorPosition::bottom().stored(), "bottom");
  EXPECT_EQ(IndicatorPosition::custom(0.1, 0.2).choice(), "custom");
}

TEST(IndicatorPositionTest, DragThresholdIsALength) {
  EXPECT_FALSE(IndicatorPosition::isDrag(3, 0));
  // The length of (2, 2) is about 2.83, under the limit. Adding the two distances would give 4,
  // which the next check counts as a drag.
  EXPECT_FALSE(IndicatorPosition::isDrag(2, 2));
  EXPECT_TRUE(IndicatorPosition::isDrag(0, 4));
  EXPECT_TRUE(IndicatorPosition::isDrag(6, 0));
  EXPECT_TRUE(IndicatorPosition::isDrag(0, -6));
}

struct PlacementCase {
  const char* name;
  IndicatorPosition position;
  Size size;
  IndicatorScreenGeometry geometry;
  Rect frame;
  const char* mode;
};

TEST(IndicatorPlacementTest, FramesForEveryPlaceAndSize) {
  IndicatorScreenGeometry leftWing = kNotched;
  // A 96 pt pill plus its 8 pt gap needs 104 pt, so this 100 pt wing is too narrow and the pill
  // goes left of the notch, at x = 662 - 8 - 96 = 558.
  leftWing.right = Rect(850, 952, 100, 30);
  IndicatorScreenGeometry narrow = leftWing;
  // With both wings too narrow the pill drops below the notch, at y = 952 - 6 - 26 = 920. It
  // starts at x 858 if it fits; a 700 pt pill is pushed back to 1512 - 6 - 700 = 806.
  narrow.left = Rect(562, 952, 100, 30);
  IndicatorScreenGeometry lowRight = kNotched;
  // Here the right wing is wide enough and its height of 29 pt alone rules it out.
  lowRight.right = Rect(850, 952, 662, 29);
  lowRight.left = Rect(0, 952, 100, 29);
  IndicatorScreenGeometry hiddenDock = kNotched;
  // A strip of 4 pt or 0 under the visible area does not count as a dock, while 30 pt on the
  // second screen does. The pill stays 16 pt above the visible edge either way; the mode string is
  // what changes.
  hiddenDock.visible = Rect(0, 4, 1512, 940);
  IndicatorScreenGeometry hiddenDock0 = kNotched;
  hiddenDock0.visible = Rect(0, 0, 1512, 944);
  IndicatorScreenGeometry nanInset = kNotched;
  nanInset.topInset = std::nan("");
  // The negative origin catches arithmetic that assumes a screen starts at 0: the centre is -1920
  // + 960 = -960, so a 620 pt pill starts at -1270.
  const IndicatorScreenGeometry second{Rect(-1920, -200, 1920, 1080), Rect(-1920, -170, 1920, 1020), 0, {}, {}};
  const auto top = IndicatorPosition::top();
  const auto bottom = IndicatorPosition::bottom();
  // Bottom and custom frames are rounded to whole points, so 698.5 becomes 699, but the plain top
  // frame keeps 698.5. Custom fractions place the centre: 0.25 * 1512 - 48 = 330 and 38 + 0.8 *
  // 906 - 13 = 749.8, rounded to 750. Too wide a pill starts at the 6 pt margin at the top, yet
  // stays centred at the bottom: 756 - 800 = -44.
  const PlacementCase cases[] = {
      {"right wing", top, {96, 26}, kNotched, Rect(858, 956, 96, 26), "notch-top-right-wing"},
      {"right wing comfort", top, {115, 31}, kNotched, Rect(858, 951, 115, 31), "notch-top-right-wing"},
      {"right wing warning", top, {620, 26}, kNotched, Rect(858, 956, 620, 26), "notch-top-right-wing"},
      {"left wing", top, {96, 26}, leftWing, Rect(558, 956, 96, 26), "notch-top-left-wing"},
      {"below housing", top, {96, 26}, narrow, Rect(858, 920, 96, 26), "notch-wing-below-insufficient-space"},
      {"below housing wide", top, {700, 26}, narrow, Rect(806, 920, 700, 26), "notch-wing-below-insufficient-space"},
      {"29 pt wings too low", top, {96, 26}, lowRight, Rect(858, 920, 96, 26), "notch-wing-below-insufficient-space"},
      {"nan inset is no notch", top, {96, 26}, nanInset, Rect(708, 912, 96, 26), "external-below-menu"},
      {"plain", top, {115, 31}, kPlain, Rect(698.5, 907, 115, 31), "external-below-menu"},
      {"plain wider than screen", top, {1600, 26}, kPlain, Rect(6, 912, 1600, 26), "external-below-menu"},
      {"bottom", bottom, {96, 26}, kNotched, Rect(708, 54, 96, 26), "bottom-above-dock"},
      {"bottom rounds", bottom, {115, 31}, kNotched, Rect(699, 54, 115, 31), "bottom-above-dock"},
      {"bottom dock hidden", bottom, {96, 26}, hiddenDock, Rect(708, 20, 96, 26), "bottom-screen-edge"},
      {"bottom dock hidden 0", bottom, {96, 26}, hiddenDock0, Rect(708, 16, 96, 26), "bottom-screen-edge"},
      {"bottom wider than visible", bottom, {1600, 26}, kNotched, Rect(-44, 54, 1600, 26), "bottom-above-dock"},
      {"custom quarter", IndicatorPosition::custom(0.25, 0.8), {96, 26}, kNotched, Rect(330, 750, 96, 26), "custom"},
      {"custom corner", IndicatorPosition::custom(1, 1), {620, 26}, kNotched, Rect(886, 912, 620, 26), "custom"},
      {"custom top middle", IndicatorPosition::custom(0.5, 1), {139, 38}, kNotched, Rect(687, 900, 139, 38), "custom"},
      {"custom origin", IndicatorPosition::custom(0, 0), {139, 38}, kNotched, Rect(6, 44, 139, 38), "custom"},
      {"second screen", IndicatorPosition::custom(0.5, 0.5), {620, 26}, second, Rect(-1270, 327, 620, 26), "custom"},
      {"second bottom", bottom, {620, 26}, second, Rect(-1270, -154, 620, 26), "bottom-above-dock"},
  };
  for (const PlacementCase& c : cases) {
    IndicatorPlacement got = indicatorFrame(c.position, c.size, c.geometry);
    EXPECT_EQ(got.frame, c.frame) << c.name << ": " << got.frame.minX() << "," << got.frame.minY();
    EXPECT_EQ(got.mode, c.mode) << c.name;
  }
}

TEST(IndicatorPlacementTest, ClampCentresWhatDoesNotFit) {
  // Each axis is handled by itself: 620 does not fit in 400, so x is centred at 200 - 310 = -110,
  // while y 10 already fits and stays. In the next check y stops at 300 - 6 - 26 = 268.
  EXPECT_EQ(clampIndicatorFrame(Rect(900, 10, 620, 26), Rect(0, 0, 400, 300)), Rect(-110, 10, 620, 26));
  EXPECT_EQ(clampIndicatorFrame(Rect(-50, 500, 96, 26), Rect(0, 0, 400, 300)), Rect(6, 268, 96, 26));
}

struct DropCase {
  const char* name;
  Point centre;
  IndicatorPosition expected;
};

TEST(IndicatorPlacementTest, DropsSnapOrKeepTheClampedCentre) {
  const Size pill{96, 26};
  // A drop snaps by the straight distance between its centre and that of the top or bottom frame;
  // 28 pt still snaps and 29 does not. For "near top" the target centre is (906, 969), and offsets
  // of 10 and 20 make about 22.4. Otherwise the centre is clamped and stored as a fraction of the
  // visible area: x 5000 becomes 1512 - 6 - 48 = 1458.
  const DropCase cases[] = {
      {"near top", {916, 949}, IndicatorPosition::top()},
      {"near bottom", {736, 82}, IndicatorPosition::bottom()},
      {"28 pt above bottom", {756, 95}, IndicatorPosition::bottom()},
      {"29 pt above bottom", {756, 96}, IndicatorPosition::custom(756.0 / 1512, 58.0 / 906)},
      {"free", {700, 500}, IndicatorPosition::custom(700.0 / 1512, 462.0 / 906)},
      {"off screen", {5000, 5000}, IndicatorPosition::custom(1458.0 / 1512, 887.0 / 906)},
      {"beyond left edge", {-300, 500}, IndicatorPosition::custom(54.0 / 1512, 462.0 / 906)},
  };
  for (const DropCase& c : cases) {
    IndicatorPosition got = indicatorPositionForDrop(c.centre, pill, kNotched);
    EXPECT_TRUE(got == c.expected) << c.name << ": " << got.stored();
  }
  // Feeding the clamped drop back in must give the frame that touches the 6 pt margins, so a
  // dropped pill does not jump when it is placed again.
  EXPECT_EQ(indicatorFrame(IndicatorPosition::custom(1458.0 / 1512, 887.0 / 906), pill, kNotched).frame,
            Rect(1410, 912, 96, 26));
  IndicatorScreenGeometry empty = kNotched;
  // A visible area without width or height cannot yield fractions, since that would divide by
  // zero; the answer is top.
  empty.visible = Rect(0, 0, 0, 0);
  EXPECT_TRUE(indicatorPositionForDrop({700, 500}, pill, empty) == IndicatorPosition::top());
}

}  // namespace
}  // namespace tavrin
