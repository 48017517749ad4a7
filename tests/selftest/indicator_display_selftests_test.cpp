/*
 * Runs four display self-tests with their real functions, then hands each one a deliberately wrong
 * replacement to show that it notices. A self-test returns its verdict and writes to the stream it
 * is given, so the tests look at both. Three of them print nothing when they fail, while the
 * liquid line self-test still prints a report with its verdict in it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "indicator/indicator_placement.h"
#include "indicator/level_shapes.h"
#include "selftest/indicator_display_selftests.h"
#include "selftest/liquid_line_selftest.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

using platform::Rect;

TEST(IndicatorDisplaySelftestTest, PassWithTheRealFunctions) {
  std::ostringstream out;
  EXPECT_TRUE(airyLineSelftest(out));
  EXPECT_TRUE(reactiveBarsSelftest(out));
  EXPECT_TRUE(settingsPlacementSelftest(out));
  EXPECT_TRUE(liquidLineSelftest(out));
  const std::string printed = out.str();
  // One line for each of the four self-tests above, so a pass that prints nothing or prints twice
  // is caught too.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 4);
}

TEST(IndicatorDisplaySelftestTest, AiryLineRefusesTooFewSilentSamples) {
  std::ostringstream out;
  EXPECT_FALSE(airyLineSelftest(out, [](const std::vector<float>& s) {
    std::vector<float> shown = airyDisplaySamples(s);
    // Everything but the count stays real. pop_back needs an element to remove, so
    // airyDisplaySamples must not return an empty vector here.
    shown.pop_back();
    return shown;
  }));
  EXPECT_EQ(out.str(), "");
}

TEST(IndicatorDisplaySelftestTest, ReactiveBarsRefuseAveragedBuckets) {
  std::ostringstream out;
  auto averaged = [](const std::vector<float>& levels, int count) {
    std::vector<double> out;
    if (levels.empty() || count < 1) return out;
    // At least 1, or fewer levels than buckets would give a width of 0 and a division by zero
    // below. With 3 levels and 5 buckets the width is 1, and the last two buckets find no level
    // and become 0.
    std::size_t per = std::max<std::size_t>(1, levels.size() / std::size_t(count));
    for (int i = 0; i < count; ++i) {
      double sum = 0;
      for (std::size_t k = 0; k < per && i * per + k < levels.size(); ++k) sum += std::fabs(levels[i * per + k]);
      out.push_back(sum / double(per));
    }
    return out;
  };
  EXPECT_FALSE(reactiveBarsSelftest(out, averaged));
  EXPECT_EQ(out.str(), "");
}

TEST(IndicatorDisplaySelftestTest, SettingsPlacementRefusesAnOriginOnlyMove) {
  std::ostringstream out;
  // Moves the frame to the visible area's corner but keeps its size, so a frame larger than that
  // area still sticks out.
  auto originOnly = [](const Rect& frame, const Rect& visible) {
    return Rect(visible.minX(), visible.minY(), frame.width(), frame.height());
  };
  EXPECT_FALSE(settingsPlacementSelftest(out, originOnly));
  EXPECT_EQ(out.str(), "");
}

TEST(IndicatorDisplaySelftestTest, LiquidLineReportsTheBrokenChecks) {
  LiquidLineFunctions broken = LiquidLineFunctions::real();
  // A top placement that ignores the camera housing.
  broken.placement = [](platform::Size size, const IndicatorScreenGeometry& g) {
    return IndicatorPlacement{Rect(g.visible.midX() - size.width / 2, g.screen.maxY() - size.height, size.width,
                                   size.height),
                              "external-below-menu"};
  };
  std::map<std::string, bool> checks = liquidLineChecks(broken);
  // Counted before the lookups below, because operator[] on a map adds a name it does not find,
  // with the value false.
  EXPECT_EQ(checks.size(), 13u);
  EXPECT_FALSE(checks["top_anchor_all_sizes"]);
  EXPECT_FALSE(checks["fallback_avoids_camera"]);
  EXPECT_TRUE(checks["dc_removed"]);
  std::ostringstream out;
  EXPECT_FALSE(liquidLineSelftest(out, broken));
  EXPECT_NE(out.str().find("\"passed\":false"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
