// TakeSession: one take from the press to the typed text. It runs the start
// checks and the start, the stop with its audio check, cancel and the
// clean-up every ending runs, and owns the take's files and facts. Sending the
// request is TakeRequest's, reading the worker's replies TakeReplies', and a
// result held for "say it again" AskAgainHold's; all three belong to the
// session and reach its parts through it.
//
// It joins the subsystems below the controller: the capture
// (CaptureController), the engine worker (EngineWorker), kept recordings
// (FailedRecordings) and the delivery (TextDelivery). All of them outlive it.
// Main thread only. A reply counts only for the current take id; a cancel or a
// worker recovery makes a new id, so late replies are dropped as stale.
// A held "say it again" result is typed as understood on every path that ends
// the clarifying take without an answer (error, crash, timeout, submit failure).
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_controller.h"
#include "capture/failed_recordings.h"
#include "controller/activation_refusal.h"
#include "controller/ask_again_hold.h"
#include "controller/dictation.h"
#include "controller/take_progressive.h"
#include "controller/take_replies.h"
#include "controller/take_calibration.h"
#include "controller/take_request.h"
#include "controller/recording_room_wait.h"
#include "controller/text_delivery.h"
#include "engine/engine_worker.h"
#include "models/calibration_samples.h"
#include "foundation/kept_recording.h"
#include "platform/json.h"
#include "platform/result.h"
#include "platform/thread_checker.h"

namespace tavrin {

// Whether ending the capture plays the stop cue: only a take the user (or its
// limit) stopped does; cancels, interruptions and clean-ups end silently.
enum class StopCue { play, silent };

class TakeSession {
 public:
  static constexpr const char* savedHint = "Your recording is saved. Click to try again";

  // The subsystems a take joins; all outlive the session.
  struct Parts {
    Dictation& controller;
    CaptureController& capture;
    EngineWorker& engine;
    FailedRecordings& failed;
    TextDelivery& delivery;
  };

  struct Options {
    // Folder for normal take folders (none: the system temporary folder).
    std::optional<std::filesystem::path> temporaryRoot;
    // The shortcut recorder is not idle: presses are ignored (none: idle).
    std::function<bool()> recorderBusy;
    // The settings preview runs (none: never).
    std::function<bool()> previewRunning;
    // The microphone test runs (none: never).
    std::function<bool()> microphoneTestActive;
    // Stops the microphone test (none: nothing to stop).
    std::function<void()> stopMicrophoneTest;
    // The worker's answer deadline passed (none: recover the worker).
    std::function<void()> deadlinePassed;
    // The worker's last metrics, read after a paste (none: not kept).
    platform::Json* decodeMetrics = nullptr;
    // Where calibration samples are kept (none: a calibration take is sent like any other).
    CalibrationSamples* calibration = nullptr;
    // The facts a sample's metadata records (none: the label, passage and seconds only).
    std::function<CalibrationFacts(const std::string& label, const std::string& reference, std::int64_t seconds)>
        calibrationFacts;
  };

  TakeSession(Parts parts, Options options);
  ~TakeSession();
  TakeSession(const TakeSession&) = delete;
  TakeSession& operator=(const TakeSession&) = delete;

  // Hands the take's reactions to the capture and the worker, and its
  // commands to the controller.
  void install();

  // ---- Presses, stop, cancel ----
  void toggle();
  void rejectActivation(const std::string& headline, const std::string& hint,
                        const std::optional<std::string>& action);
  void stop();
  void stopAudio(StopCue cue = StopCue::silent);
  void cancel();
  void cleanup();
  // Takes the take folder out of the clean-up for a caller that removes it
  // itself later; none when there is none or a kept recording lives in it.
  std::optional<std::filesystem::path> releaseFolder();
  // Ends the take after a failure with no answer to type: cleans up, ends the
  // worker's processing and types a result held for "say it again".
  void endWithoutAnswer();
  void endProcessing();
  // An outside event (sleep, a lost input) ends the take, if any: its audio is
  // kept, the worker stops and the status says why.
  void interrupted(const std::string& reason);

  // ---- Retrying a kept recording ----
  // Turns a checked kept recording into the current take, without a target, and sends it.
  void retryFailedAudio(const std::filesystem::path& audio);
  // A retry brought text back: it is offered, never typed.
  void retryRecovered(const std::string& text);

  // ---- Seams for self-tests: a take's state without a microphone ----
  // A stopped take under a new take id: its folder, its audio and the frames
  // the capture counted; not yet checked, nothing in flight.
  void stageRecording(const std::filesystem::path& folder, const std::filesystem::path& audio,
                      std::optional<std::int64_t> frames);
  // The stopped take's audio passed its check and its request is under way
  // (nothing is sent: `request().send()` sends).
  void stageRequest();
  // A retry of a kept recording under way, as `retryFailedAudio` leaves it
  // just before sending.
  void stageRetry(const std::filesystem::path& audio);
  // A long take recording into `writer`, whose file lies in `folder` of the
  // recovery store, as a press would start it (a new take id, a fresh run of
  // live pieces), with no microphone.
  void stageLongTake(const std::filesystem::path& folder, std::shared_ptr<LongCaptureWriter> writer);

  // ---- The synthetic check ----
  // Makes a take of a spoken file in `folder`, aimed at `target`, and stops it as if recorded.
  void stopSynthetic(const platform::RunningApplication& target, const std::filesystem::path& folder,
                     const std::filesystem::path& audio);

  // ---- Replies ----
  void workerMessage(const platform::Json& reply) { replies_.workerMessage(reply); }
  void noteTextRules(const platform::Json& result) { replies_.noteTextRules(result); }
  bool askWaiting() const { return hold_.waiting(); }
  // Holds an unsure result (and its take's folder) and asks the user to say it again.
  void holdForAsk(const std::string& text, const std::vector<std::string>& words,
                  std::optional<std::filesystem::path> folder = std::nullopt);
  // Quitting while a result is held: its text goes to the history, or with
  // history off its audio to the recovery store; the log says which.
  void keepHeldResult();
  bool askAgainEnabled() const;

  // ---- Take bookkeeping ----
  // The configuration allows long dictation.
  bool supportsLongDictation() const;
  // Long dictation is in force: supported, and a limit other than 30 seconds.
  bool longDictation() const;
  // Takes may capture now: neither suspended nor under memory pressure.
  bool sessionCaptureAvailable() const;

  // ---- For the take's parts ----
  // Stops the capture and keeps the failed take's recording; the end of a
  // take no disk had room for waits in memory for room.
  KeptRecording keepRecording();
  // Quitting: recordings still waiting for room on a full disk get a last try.
  void giveUpRoomWaits() { roomWait_.giveUp(); }
  Dictation& controller() { return d_; }
  CaptureController& capture() { return capture_; }
  EngineWorker& engine() { return engine_; }
  TextDelivery& delivery() { return delivery_; }
  AskAgainHold& hold() { return hold_; }
  TakeRequest& request() { return request_; }
  TakeProgressive& progressive() { return progressive_; }
  TakeCalibration& calibration() { return calibration_; }
  FailedRecordings& failed() { return failed_; }
  const Options& options() const { return options_; }
  const std::optional<std::filesystem::path>& audioURL() const { return audioURL_; }
  std::optional<std::int64_t> captureFrames() const { return captureFrames_; }
  // Seconds the last capture with a writer took to finish (0 before the first).
  double lastCaptureFinalizationSeconds() const { return lastCaptureFinalizationSeconds_; }
  bool audioValidated() const { return audioValidated_; }
  std::string logID() const { return d_.take.id().logID(); }
  platform::WallTime now() const { return d_.clock().wallNow(); }

 private:
  void startTake();
  void startFailed(const platform::Error& error);
  void playStopCueLater();
  bool refuseStart();
  bool settingsPressRefused();
  TextDelivery::Practice practiceTarget() const;
  void openTakeFolder(const std::filesystem::path& folder);
  std::filesystem::path temporaryTakeFolder() const;
  std::filesystem::path openLongTakeFolder();
  std::filesystem::path openLongTakeFolderWithRoom();
  bool moveRecordingToRoom();
  void startWorkerForTake(bool longTake);
  std::string validateRecording(std::int64_t& frames) const;
  void recordingFailed(const std::string& failure);
  void roomWaitEnded(const FailedTake& take, bool whole);
  void beginRetry(const std::filesystem::path& audio);

  Dictation& d_;
  CaptureController& capture_;
  EngineWorker& engine_;
  FailedRecordings& failed_;
  TextDelivery& delivery_;
  Options options_;

  // ---- The take's files and facts ----
  std::optional<std::filesystem::path> folder_;
  std::optional<std::filesystem::path> audioURL_;
  std::optional<std::int64_t> captureFrames_;
  double lastCaptureFinalizationSeconds_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the deferred stop cue
  std::optional<platform::Error> captureError_;
  bool writingFailed_ = false;
  // The take's writer still holding samples a full disk refused.
  std::shared_ptr<LongCaptureWriter> waitingWriter_;
  std::string roomWaitHint_;  // what the last wait said it holds
  bool audioValidated_ = false;
  std::optional<std::filesystem::path> retriedAudio_;  // the last retry's recording

  platform::ThreadChecker mainThread_;  // main thread only: checked in debug builds
  AskAgainHold hold_;
  TakeRequest request_;
  TakeProgressive progressive_;
  TakeReplies replies_;
  TakeCalibration calibration_{*this};
  RecordingRoomWait roomWait_{d_.diag, [this](const FailedTake& take, bool whole) { roomWaitEnded(take, whole); }};
};

}  // namespace tavrin
