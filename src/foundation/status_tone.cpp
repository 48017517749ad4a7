/*
 * Turns each LocalDiagnostic into its stored code or its reason text through one table, and finds
 * the kind for a code by comparing against that same table, so the two directions cannot drift
 * apart.
 */
#include "foundation/status_tone.h"

namespace tavrin {

namespace {

struct DiagnosticText {
  std::string_view code;
  std::string_view reason;
};

// Rows follow the enumerator order, because code() and reason() use the enum's value as the index:
// captureFailed is 3 and reads the fourth row. A kind added in the middle needs its row at the
// same place.
constexpr std::array<DiagnosticText, 7> kDiagnosticTexts = {{
    {"activation-rejected", "Dictation start rejected"},
    {"focus-changed", "Focus changed before paste; transcript available to copy"},
    {"target-unavailable", "Target app unavailable; transcript available to copy"},
    {"capture-failed", "Audio capture or captured-audio validation failed"},
    {"worker-unavailable", "Local model worker unavailable or failed"},
    {"transcription-failed", "Local transcription request failed"},
    {"session-interrupted", "Active dictation interrupted by system or audio-device change"},
}};

}  // namespace

std::string_view code(LocalDiagnostic kind) { return kDiagnosticTexts[static_cast<std::size_t>(kind)].code; }

std::string_view reason(LocalDiagnostic kind) { return kDiagnosticTexts[static_cast<std::size_t>(kind)].reason; }

std::optional<LocalDiagnostic> localDiagnosticFromCode(std::string_view text) {
  for (const auto kind : kAllLocalDiagnostics) {
    if (code(kind) == text) return kind;
  }
  return std::nullopt;
}

}  // namespace tavrin
