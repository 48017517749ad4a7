// Keeping failed recordings: when a take ends without text after its audio
// was captured, the recording is kept so the user can try again later. A
// long dictation already lies in the recovery store and is adopted in place;
// a normal take is copied into the store as a compact 16 kHz mono 16-bit WAV
// (byte for byte when conversion fails); when neither works the take's own
// folder stays for this run as the session-only recording. The returned hint
// claims a saved recording only when an audio file is really kept.
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "capture/recovery_state.h"
#include "foundation/diagnostics_log.h"
#include "foundation/kept_recording.h"
#include "platform/clock.h"
#include "platform/thread_checker.h"

namespace tavrin {

inline constexpr double recoveryWAVSampleRate = 16000.0;
inline constexpr const char* longCaptureMarkerName = "capturing.json";

namespace failed_hint {
inline constexpr const char* none = "";
inline constexpr const char* calibration = "Calibration audio kept";
inline constexpr const char* stillSaved = "Your recording is still saved";
inline constexpr const char* nextStart = "Your recording is saved for the next start";
inline constexpr const char* saved = "Your recording is saved. Click to try again";
}  // namespace failed_hint

// Converts any readable audio file to a 16 kHz mono 16-bit WAV in blocks of
// 8192 frames; returns the frames written. Throws DomainError.
std::int64_t writeCompactRecoveryWAV(const std::filesystem::path& from, const std::filesystem::path& to);

using CompactWriter = std::function<std::int64_t(const std::filesystem::path&, const std::filesystem::path&)>;

// Copies a take's audio into a new recording folder of the store; nothing
// when the take holds no frames. Throws DomainError (the folder is removed).
std::optional<std::filesystem::path> retainFailedCapture(const std::filesystem::path& audio,
                                                         const std::filesystem::path& root,
                                                         std::optional<std::int64_t> expectedFrames,
                                                         platform::WallTime now,
                                                         DiagnosticsLog& log = DiagnosticsLog::shared(),
                                                         const CompactWriter& convert = writeCompactRecoveryWAV);

// A failed take's files, as the take hands them over.
struct FailedTake {
  std::optional<std::filesystem::path> audioURL;
  std::optional<std::filesystem::path> directory;  // the take folder
  std::optional<std::int64_t> captureFrames;
  std::string logID;                                // the take's log id
};

class FailedRecordings {
 public:
  // Adopts an interrupted long dictation's folder; returns the kept audio or
  // nothing when the folder held no usable audio (and was removed). Throws.
  using Adopter = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder,
                                                                     const std::filesystem::path& root)>;

  struct Context {
    DiagnosticsLog& log;
    platform::Clock& clock;
    RecoveryState& recovery;
    std::filesystem::path root;   // the recovery store this run uses
    std::function<bool()> testing;  // a synthetic check runs: nothing is kept (none: false)
  };

  explicit FailedRecordings(Context context);

  // Keeps the failed take's recording; the take's audio must be finished.
  KeptRecording preserveFailedAudio(const FailedTake& take);
  // Quitting with no one to ask: the session-only recording goes into the
  // store, or (when it cannot) stays in its folder for the next launch to adopt.
  void keepSessionAtQuit();

  const std::filesystem::path& root() const { return context_.root; }
  // A calibration take keeps its audio in its own folder (none: not calibrating).
  void setCalibrationFolder(std::optional<std::filesystem::path> folder) { calibrationFolder_ = std::move(folder); }
  // None: adoption is unavailable and the folder waits for the next start.
  void setAdopter(Adopter adopter) { adoptLongCapture_ = std::move(adopter); }
  void setCompactWriter(CompactWriter writer) { compactWriter_ = std::move(writer); }

 private:
  std::optional<KeptRecording> longDictation(const FailedTake& take);
  KeptRecording keepSessionOnly(const FailedTake& take);
  static KeptRecording kept(std::string hint, bool folderTaken = false);

  platform::ThreadChecker mainThread_;  // main thread only: checked in debug builds
  Context context_;
  std::optional<std::filesystem::path> calibrationFolder_;
  Adopter adoptLongCapture_;
  CompactWriter compactWriter_ = writeCompactRecoveryWAV;
};

}  // namespace tavrin
