/*
 * Checks where the indicator's pill lands for a chosen position, and the way back from a drop
 * point or a stored text to a position. Expected numbers are worked out from one screen without a
 * camera housing, whose visible area starts at y 40 and is 835 high. The last test then runs the
 * built-in position checks by name.
 */
#include <gtest/gtest.h>

#include "indicator/indicator_placement.h"
#include "selftest/indicator_position_checks.h"

namespace tavrin {
namespace {

using platform::Point;
using platform::Rect;

// A plain 1440 x 900 screen with a 40 pt Dock: the pill's frames for each
// chosen place, worked out by hand.
TEST(IndicatorPlacementTest, FramesForEachPlaceOnAPlainScreen) {
  const IndicatorScreenGeometry screen{Rect(0, 0, 1440, 900), Rect(0, 40, 1440, 835), 0, std::nullopt, std::nullopt};
  struct Case {
    const char* name;
    IndicatorPosition position;
    platform::Size size;
    Rect expected;
  };
  // Bottom: x is (1440 - 96) / 2 = 672 and y is 40 + 16 = 56. The fraction 0.25, 0.5 puts the
  // centre at 360, 457.5, so the corner is 310, 447.5, rounded to 448. Far corner: 1440 - 6 - 620
  // = 814 and 875 - 6 - 26 = 843.
  const Case cases[] = {
      {"bottom: 16 pt above the Dock, centred", IndicatorPosition::bottom(), {96, 26}, Rect(672, 56, 96, 26)},
      {"custom fraction is the centre, on whole points", IndicatorPosition::custom(0.25, 0.5), {100, 20},
       Rect(310, 448, 100, 20)},
      {"the far corner keeps 6 pt inside", IndicatorPosition::custom(1, 1), {620, 26}, Rect(814, 843, 620, 26)},
      {"the near corner keeps 6 pt inside", IndicatorPosition::custom(0, 0), {96, 26}, Rect(6, 46, 96, 26)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indicatorFrame(c.position, c.size, screen).frame, c.expected) << c.name;
  }
  // A 620 wide pill cannot keep both edges inside 400, so its middle goes to 400 / 2 = 200.
  EXPECT_EQ(clampIndicatorFrame(Rect(900, 10, 620, 26), Rect(0, 0, 400, 300)).midX(), 200)
      << "wider than the screen: centred";
}

TEST(IndicatorPlacementTest, ADropNearAPresetSnapsAndElsewhereIsStoredAsAFraction) {
  const IndicatorScreenGeometry screen{Rect(0, 0, 1440, 900), Rect(0, 40, 1440, 835), 0, std::nullopt, std::nullopt};
  // The bottom pill's centre is 672 + 48 = 720 and 56 + 13 = 69. A drop 20 to the left and 15
  // above it is still near enough to snap.
  EXPECT_EQ(indicatorPositionForDrop({720 - 20, 69 + 15}, {96, 26}, screen), IndicatorPosition::bottom());
  // Fractions are taken within the visible area: 360 / 1440 = 0.25 and (457.5 - 40) / 835 = 0.5.
  const IndicatorPosition free = indicatorPositionForDrop({360, 457.5}, {96, 26}, screen);
  ASSERT_EQ(free.kind(), IndicatorPosition::Kind::custom);
  EXPECT_DOUBLE_EQ(free.x(), 0.25);
  EXPECT_DOUBLE_EQ(free.y(), 0.5);
  // Stored fractions outside 0 to 1 are pulled to the nearest end, while one that is not a number
  // gives up the whole text and falls back to the top.
  EXPECT_EQ(IndicatorPosition::fromStored("custom:2,-1"), IndicatorPosition::custom(1, 0));
  EXPECT_EQ(IndicatorPosition::fromStored("custom:nan,0.5"), IndicatorPosition::top());
}

// The built-in self-test computes every check from the same functions.
TEST(IndicatorPositionChecksTest, EveryCheckHolds) {
  for (const auto& [name, held] : indicatorPositionChecks()) EXPECT_TRUE(held) << name;
}

}  // namespace
}  // namespace tavrin
