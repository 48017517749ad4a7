// StatusTone, the tone of the status line (ready, busy, problem, in that
// order), and LocalDiagnostic, the kinds of local failure the controller
// remembers in the preferences, each with its stored code and reason text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

enum class StatusTone { ready, busy, problem };

enum class LocalDiagnostic {
  activationRejected,
  focusChanged,
  targetUnavailable,
  captureFailed,
  workerUnavailable,
  transcriptionFailed,
  sessionInterrupted,
};

inline constexpr std::array<LocalDiagnostic, 7> kAllLocalDiagnostics = {
    LocalDiagnostic::activationRejected, LocalDiagnostic::focusChanged,   LocalDiagnostic::targetUnavailable,
    LocalDiagnostic::captureFailed,      LocalDiagnostic::workerUnavailable,
    LocalDiagnostic::transcriptionFailed, LocalDiagnostic::sessionInterrupted};

// The stored code, e.g. "activation-rejected".
std::string_view code(LocalDiagnostic kind);
// The fixed reason sentence.
std::string_view reason(LocalDiagnostic kind);
// The kind with this code; nothing for any other text.
std::optional<LocalDiagnostic> localDiagnosticFromCode(std::string_view code);

}  // namespace tavrin
