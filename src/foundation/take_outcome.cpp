/*
 * Translates a TakeOutcome to its token and back by searching one table from the top, so both
 * directions share a single spelling. The two lookups differ when nothing matches: one falls back
 * to a token, the other returns nothing.
 */
#include "foundation/take_outcome.h"

#include <array>
#include <utility>

namespace tavrin {
namespace {

// Each row carries its own enum value, so the order of the rows does not matter to the lookups. A
// new case needs a row and a higher count; without the row it still compiles, but rawValue()
// writes it as "idle".
constexpr std::array<std::pair<TakeOutcome, std::string_view>, 29> kTokens = {{
    {TakeOutcome::idle, "idle"},
    {TakeOutcome::recording, "recording"},
    {TakeOutcome::transcribing, "transcribing"},
    {TakeOutcome::asking, "asking"},
    {TakeOutcome::textReady, "text-ready"},
    {TakeOutcome::pasteEventSent, "paste-event-sent"},
    {TakeOutcome::practiceTyped, "practice-typed"},
    {TakeOutcome::focusChanged, "focus-changed"},
    {TakeOutcome::targetUnavailable, "target-unavailable"},
    {TakeOutcome::activationRejected, "activation-rejected"},
    {TakeOutcome::calibrationArmed, "calibration-armed"},
    {TakeOutcome::calibrationSaved, "calibration-saved"},
    {TakeOutcome::calibrationSaveFailed, "calibration-save-failed"},
    {TakeOutcome::cancelled, "cancelled"},
    {TakeOutcome::noSpeech, "no-speech"},
    {TakeOutcome::deadInput, "dead-input"},
    {TakeOutcome::captureFormatFailed, "capture-format-failed"},
    {TakeOutcome::captureFailed, "capture-failed"},
    {TakeOutcome::transcriptionFailed, "transcription-failed"},
    {TakeOutcome::transcriptionTimeout, "transcription-timeout"},
    {TakeOutcome::sessionInterrupted, "session-interrupted"},
    {TakeOutcome::workerCrashed, "worker-crashed"},
    {TakeOutcome::workerStartFailed, "worker-start-failed"},
    {TakeOutcome::workerStartTimeout, "worker-start-timeout"},
    {TakeOutcome::workerWriteFailed, "worker-write-failed"},
    {TakeOutcome::workerUnavailable, "worker-unavailable"},
    {TakeOutcome::testTargetUnavailable, "test-target-unavailable"},
    {TakeOutcome::testSetupFailed, "test-setup-failed"},
    {TakeOutcome::testSynthesisFailed, "test-synthesis-failed"},
}};

}  // namespace

std::string_view rawValue(TakeOutcome outcome) {
  for (const auto& [value, token] : kTokens) {
    if (value == outcome) return token;
  }
  // Only a value without a row gets here, and its text cannot be told from a real idle.
  return "idle";
}

std::optional<TakeOutcome> takeOutcomeFromRaw(std::string_view text) {
  for (const auto& [value, token] : kTokens) {
    if (token == text) return value;
  }
  // Unknown text stays distinct from idle: "idle" gives TakeOutcome::idle, while "Idle" or an
  // empty text matches no row.
  return std::nullopt;
}

}  // namespace tavrin
