#include <gtest/gtest.h>

#include "selftest/indicator_position_checks.h"

namespace tavrin {
namespace {

TEST(IndicatorPositionChecksTest, NineteenChecksAllHold) {
  std::map<std::string, bool> checks = indicatorPositionChecks();
  EXPECT_EQ(checks.size(), 19u);
  for (const auto& [name, held] : checks) EXPECT_TRUE(held) << name;
  for (const char* name : {"position_top_is_todays_frame", "drop_offscreen_clamped", "position_storage_round_trip",
                           "panel_never_key_or_main", "press_6pt_drags_without_click"}) {
    EXPECT_EQ(checks.count(name), 1u) << name;
  }
}

}  // namespace
}  // namespace tavrin
