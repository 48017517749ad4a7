// TakeOutcome: how the last take ended (or where it stands). The raw value of
// each case is the token the log, the runtime status and the local
// diagnostics write; `rawValue` is the one place those tokens are spelled.
#pragma once

#include <optional>
#include <string_view>

namespace tavrin {

enum class TakeOutcome {
  idle,
  recording,
  transcribing,
  asking,
  textReady,
  pasteEventSent,
  practiceTyped,
  focusChanged,
  targetUnavailable,
  activationRejected,
  calibrationArmed,
  calibrationSaved,
  calibrationSaveFailed,
  cancelled,
  noSpeech,
  deadInput,
  captureFormatFailed,
  captureFailed,  // the take could not start recording
  transcriptionFailed,
  transcriptionTimeout,
  sessionInterrupted,
  workerCrashed,
  workerStartFailed,
  workerStartTimeout,
  workerWriteFailed,
  workerUnavailable,
  testTargetUnavailable,  // the synthetic check's outcomes
  testSetupFailed,
  testSynthesisFailed,
};

std::string_view rawValue(TakeOutcome outcome);
std::optional<TakeOutcome> takeOutcomeFromRaw(std::string_view text);

}  // namespace tavrin
