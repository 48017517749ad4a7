// TakeSession: one take from the press to the typed text. It runs the start
// checks and the start, the stop with its audio check, cancel and cleanup,
// the transcription request, the worker's replies for the take, the result
// road (exact replacements, history, delivery) and the ask-again hold.
//
// It joins the subsystems that stand beside the controller: the capture
// (CaptureController), the engine worker (EngineWorker), kept recordings
// (FailedRecordings) and the delivery (TextDelivery). All of them outlive it.
// Main thread only. A reply counts only for the current take id; a cancel or a
// worker recovery makes a new id, so late replies are dropped as stale.
// A held "say it again" result is typed as understood on every path that ends
// the clarifying take without an answer (error, crash, timeout, submit failure).
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_controller.h"
#include "capture/failed_recordings.h"
#include "controller/dictation.h"
#include "controller/text_delivery.h"
#include "engine/engine_worker.h"
#include "platform/json.h"
#include "platform/run_loop.h"

namespace tavrin {

// Start refusals: headline, hint, click action and the logged code.
struct ActivationRefusal {
  const char* headline;
  const char* hint;
  const char* action;  // nullptr: none
  const char* code;
};

namespace refusal {
extern const ActivationRefusal engineNotSetUp;
extern const ActivationRefusal memory;
extern const ActivationRefusal busy;
extern const ActivationRefusal microphone;
extern const ActivationRefusal accessibility;
extern const ActivationRefusal noTarget;  // the hint is built from the shortcut
}  // namespace refusal

// Headline -> code for the six refusals; other headlines log "other".
const std::map<std::string, std::string>& rejectionCodes();

// Whether a no-words take keeps its recording, and the heard-sound status.
struct NoSpeechRetention {
  static constexpr float peakFloor = 0.03F;
  static bool keep(float peak, bool retry, bool clarify) { return !retry && !clarify && peak >= peakFloor; }
  static DiagnosticFields presenceFields(const platform::Json& reply);
};

struct NoSpeechMessage {
  static constexpr float loudPeak = 0.05F;
  struct Text {
    std::string headline;
    std::string hint;
  };
  static std::optional<Text> choose(std::optional<bool> speechDetected, float peak,
                                    const std::optional<std::string>& device);
};

class TakeSession {
 public:
  static constexpr double askSeconds = 6.0;
  static constexpr const char* savedHint = "Your recording is saved. Click to try again";

  TakeSession(Dictation& dictation, CaptureController& capture, EngineWorker& engine, FailedRecordings& failed,
              TextDelivery& delivery);
  ~TakeSession();
  TakeSession(const TakeSession&) = delete;
  TakeSession& operator=(const TakeSession&) = delete;

  // Puts the take commands, the worker's replies and the ending hooks of the
  // capture, the worker and the kept recordings in place.
  void install();

  // ---- Presses, stop, cancel ----
  void toggle();
  void rejectActivation(const std::string& headline, const std::string& hint,
                        const std::optional<std::string>& action);
  void stop();
  void stopAudio(bool playStopCue);
  void cancel();
  void cleanup();

  // ---- Transcription ----
  void beginFinalizedTranscription();
  void sendRequest();
  void workerMessage(const platform::Json& reply);
  std::string requestLanguage() const;
  static double audioSeconds(const std::filesystem::path& file);
  static double requestDeadline(double audioSeconds) { return std::max(60 + 0.5 * audioSeconds, 180.0); }

  // ---- Ask-again hold ----
  void holdForAsk(const std::string& text, const std::vector<std::string>& words);
  void releaseHeld();
  void dropAsk();
  bool askWaiting() const { return heldAsk.has_value() && askTimer.has_value(); }
  bool askAgainEnabled() const;

  // ---- Take state ----
  std::optional<platform::Uuid> submittedRequestGeneration;
  std::optional<std::filesystem::path> workerRequestAudioURL;
  bool audioValidated = false;
  std::optional<std::int64_t> captureFrames;
  std::optional<platform::Error> captureError;
  struct HeldAsk {
    std::string text;
    std::vector<std::string> words;
  };
  std::optional<HeldAsk> heldAsk;
  std::optional<platform::WorkItem> askTimer;
  bool clarifyRequest = false;

  // ---- Seams ----
  // Folder for normal take folders (none: the system temporary folder).
  std::optional<std::filesystem::path> temporaryRoot;
  // The shortcut recorder is not idle: presses are ignored (none: idle).
  std::function<bool()> recorderBusy;
  // The settings preview runs (none: never).
  std::function<bool()> previewRunning;
  // The worker's answer deadline passed (none: recover the worker).
  std::function<void()> deadlinePassed;
  // The worker's last metrics, read after a paste (none: not kept).
  platform::Json* decodeMetrics = nullptr;

 private:
  void startTake();
  void startFailed(const std::string& error);
  bool stillProcessing() const;
  void keepAndReport(const std::string& headline, const std::string& emptyHint);
  void syncFailedRecordings();
  std::string preserveFailedAudio();
  void endProcessing();
  void armDeadline();
  void submitFailed(const std::string& error);
  void workerMissing();
  std::optional<std::string> requestAudioPath(std::string& error);
  platform::Json buildRequest(const std::string& path) const;

  void readyReply(const platform::Json& reply);
  void takeReply(const platform::Json& reply);
  void errorReply(const platform::Json& reply, bool wasClarify);
  void resultReply(const platform::Json& reply, bool wasClarify);
  void deliverResult(const platform::Json& reply, bool wasClarify, bool retry);
  void noWords(const platform::Json& reply, bool wasClarify, bool retry, bool kept, const std::string& hint);
  void logNoSpeech(const platform::Json& reply, DiagnosticLevel level, bool kept, bool deadInput);

  std::string logID() const;
  platform::WallTime now() const;

  Dictation& d_;
  CaptureController& capture_;
  EngineWorker& engine_;
  FailedRecordings& failed_;
  TextDelivery& delivery_;
  std::optional<platform::WorkItem> deadline_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
