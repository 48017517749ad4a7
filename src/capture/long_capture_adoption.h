// Adopting interrupted long captures: a long dictation records straight into
// a recording folder of the recovery store, marked by the long-capture marker
// until it ends. A folder still marked at launch was left by a crash or a
// forced quit; adoption repairs its WAV, makes room in the store, writes its
// record and removes the marker, so it becomes an ordinary kept recording.
// Audio is opened without following links and folders are removed through the
// root's descriptor without following links. Main thread only (launch, or a
// failed long dictation).
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "platform/clock.h"

namespace tavrin {

// The 13 bytes of the marker.
inline constexpr const char* longCaptureMarkerContent = "{\"version\":1}";

// Whether the folder holds the long-capture marker.
bool isLongCaptureFolder(const std::filesystem::path& folder);

// Writes the marker into a recording folder before its first audio byte; throws DomainError.
void writeLongCaptureMarker(const std::filesystem::path& folder);

// The folder's "audio.wav" after adoption, or nothing when it held no usable
// audio (the folder is then gone). Throws DomainError; the folder then keeps its marker.
std::optional<std::filesystem::path> adoptLongCapture(const std::filesystem::path& folder,
                                                      const std::filesystem::path& root,
                                                      platform::WallTime now = platform::Clock::system().wallNow(),
                                                      DiagnosticsLog& log = DiagnosticsLog::shared());

// Adopts every marked recording folder under `root` except `skipping`; the
// adopted audio files in listing order. Never fails: failures are logged and
// the folder waits for the next launch.
std::vector<std::filesystem::path> adoptInterruptedCaptures(
    const std::filesystem::path& root, const std::optional<std::filesystem::path>& skipping = std::nullopt,
    platform::WallTime now = platform::Clock::system().wallNow(), DiagnosticsLog& log = DiagnosticsLog::shared());

}  // namespace tavrin
