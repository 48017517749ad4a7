// The long-dictation self-test ("--long-dictation-selftest"): recording-limit
// presets and their migration, the timer label, the compact indicator's timer,
// the piece plan, a simulated 95 s long capture cut into live pieces,
// interrupted captures left by a crash, writer input switches and one
// keyboard-event rule. Synthetic audio only: no microphone, model or worker.
// Prints one "PASS "/"FAIL " line per check and a summary line; removes its
// temporary folder and its preference suite. Main thread only.
//
// Parts that belong to other subsystems come in as hooks; a check whose hook
// is missing prints "SKIP <name>" and is neither counted nor failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/progressive_plan.h"

namespace tavrin {

struct IndicatorTimerProbe {
  std::optional<std::string> accessibilityValue;  // none: missing or not text
  double timerTextWidth = 0;                      // "30:00" in the timer's font, points
};

struct LongDictationSelftestHooks {
  std::ostream* out = nullptr;  // none: standard output
  // The plan under test (none: ProgressivePlan's own).
  std::function<std::optional<PlannedPiece>(std::int64_t total, std::int64_t cursor,
                                            std::optional<std::int64_t> lastAttempt)>
      next;
  std::function<FinalPiece(std::int64_t total, std::int64_t cursor)> final;
  // Renders the compact indicator (96 × 26) with "09:00" and the warning on.
  std::function<IndicatorTimerProbe()> indicatorTimer;
  // Adopts the marked captures under `root` except `skipping`; the adopted audio files.
  std::function<std::vector<std::filesystem::path>(const std::filesystem::path& root,
                                                   const std::filesystem::path& skipping)>
      adoptInterruptedCaptures;
  // Whether a folder still holds the long-capture marker.
  std::function<bool(const std::filesystem::path& folder)> isLongCaptureFolder;
};

bool longDictationSelftest();
bool longDictationSelftest(const LongDictationSelftestHooks& hooks);

}  // namespace tavrin
