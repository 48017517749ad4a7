/*
 * Checks the process-wide constants, which are fixed from an environment map and then read through
 * processConstants.
 */
#include "foundation/process_constants.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(ProcessConstants, FixedValuesAndTheSystemNoteSwitch) {
  const std::vector<std::pair<std::map<std::string, std::string>, bool>> cases = {
      {{}, false},
      {{{"VEMOVANTLE_LOG_SYSTEM", "1"}}, true},
      {{{"VEMOVANTLE_LOG_SYSTEM", "true"}}, false},
      {{{"VEMOVANTLE_LOG_SYSTEM", ""}}, false},
  };
  for (const auto& [environment, notes] : cases) {
    // Each call replaces the value left by the one before. Only the exact text "1" turns system
    // notes on; "true" and an empty value leave them off.
    fixProcessConstants(environment);
    EXPECT_EQ(processConstants().systemNotesEnabled, notes);
  }
  setMediaControlCompiled(false);
  const ProcessConstants& constants = processConstants();
  EXPECT_FALSE(constants.mediaControlCompiled);
  EXPECT_EQ(constants.longCaptureMarker, "capturing.json");
  EXPECT_EQ(constants.longCaptureSampleRate, 16000.0);
  EXPECT_EQ(constants.recoveryWAVSampleRate, 16000.0);
  EXPECT_EQ(constants.recoveryClipLimitBytes, 64 * 1024 * 1024);
  EXPECT_EQ(constants.recoveryStoreLimitBytes, 192 * 1024 * 1024);
  // Goes back to an empty environment, because the constants outlive this test.
  fixProcessConstants({});
}

}  // namespace
}  // namespace tavrin
