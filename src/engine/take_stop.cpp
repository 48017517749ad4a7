// The end of a take: stopping the capture and checking the recording, cancel,
// and the cleanup every ending path runs.
#include <system_error>

#include "capture/pcm16_wav.h"
#include "engine/take_session.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// Works on the text of the path without reading the disk: "/tmp/a/../b" becomes "/tmp/b", while
// symbolic links stay unresolved.
fs::path standardized(const fs::path& path) { return path.lexically_normal(); }

}  // namespace

// Runs from stop() and again from cleanup(). By the second call the recording flag is off, so it
// returns before the log line and a take gets one "stop" entry.
void TakeSession::stopAudio(bool playStopCue) {
  (void)playStopCue;  // no cues in this build
  const bool wasRecording = d_.recording();
  const double t0 = d_.clock().now();
  // Noted before the finish, since the steps below ask what was there when the stop began.
  const bool hadWriter = capture_.captureWriter != nullptr;
  // One sign of an open capture is enough, so a start that failed halfway is closed as well.
  if (wasRecording || hadWriter || capture_.engine || capture_.halCapture || capture_.takeTimer) {
    FinishedCapture finished = capture_.finishTakeCapture();
    // Without a writer, the frame count and error from an earlier stop are left as they were.
    if (hadWriter) {
      captureFrames = finished.frames;
      if (finished.error) {
        captureError = finished.error;
        d_.take.writingFailed = true;
      }
    }
  }
  capture_.captureUID.clear();
  capture_.capturedDeviceID.reset();
  capture_.takeDeviceName.reset();
  capture_.takeDeadInput = false;
  if (wasRecording) d_.setRecording(false);
  float peak = 0;
  {
    // The peak is copied under the lock and logged after it is released. It isn't cleared, because
    // resultReply() reads it later to decide whether a take without words is kept.
    std::lock_guard guard(capture_.levelLock);
    capture_.meter.reset();
    peak = capture_.peakLevel;
  }
  if (!hadWriter || !wasRecording) return;
  d_.diag.log(captureError ? DiagnosticLevel::warn : DiagnosticLevel::info, "recording", "stop",
              {{"id", DiagnosticValue::s(logID())},
               {"duration_s", DiagnosticValue::d(t0 - d_.take.recordingStartedAt)},
               {"frames", DiagnosticValue::i(captureFrames.value_or(0))},
               {"sample_rate", DiagnosticValue::d(capture_.recordingSampleRate)},
               {"peak", DiagnosticValue::d(peak)},
               {"finalize_s", DiagnosticValue::d(d_.clock().now() - t0)},
               {"write_error", DiagnosticValue::b(captureError.has_value())}});
}

// Leads to transcription only for a recording that passes validation and has at least one frame.
// The other exits clean up and then release a held result if this take was its clarification.
void TakeSession::stop() {
  stopAudio(true);
  d_.take.lastOutcome = "transcribing";
  d_.take.transcriptionStarted = now();
  if (!capture_.audioURL) {
    const bool clarifying = clarifyRequest;
    cleanup();
    if (clarifying) releaseHeld();
    return;
  }
  std::int64_t frames = 0;
  std::string failure;
  // The earliest known cause wins; the file is validated only when neither the capture nor the
  // writer reported a failure.
  if (captureError) {
    failure = captureError->message;
  } else if (d_.take.writingFailed) {
    failure = "Microphone write failed";
  } else if (auto validated = validateCapturedAudio(*capture_.audioURL, captureFrames)) {
    frames = *validated;
  } else {
    // validated is still in scope in this else branch, so its error can be read.
    failure = validated.error().message;
  }
  if (!failure.empty()) {
    d_.diag.log(DiagnosticLevel::warn, "capture", "validate",
                {{"id", DiagnosticValue::s(logID())},
                 {"result", DiagnosticValue::s("failed")},
                 {"error", DiagnosticValue::s(DiagnosticsLog::redact(failure))}});
    // Must come before cleanup(), which deletes the take's folder and forgets its paths.
    const std::string hint = preserveFailedAudio();
    const bool clarifying = clarifyRequest;
    cleanup();
    endProcessing();
    d_.checks.calibrationActive = false;
    d_.take.lastOutcome = "capture-format-failed";
    d_.refresh("Couldn't record that", hint.empty() ? "Please try again" : hint, StatusTone::problem,
               hint == savedHint ? std::optional<std::string>("manageFailedAudio") : std::nullopt);
    if (clarifying) releaseHeld();
    return;
  }
  const double rate = capture_.recordingSampleRate;
  // Length is frames over rate: 48000 frames at 16000 Hz log 3.0 s. A rate of zero logs 0 instead
  // of dividing by it.
  d_.diag.log(frames > 0 ? DiagnosticLevel::info : DiagnosticLevel::warn, "capture", "validate",
              {{"id", DiagnosticValue::s(logID())},
               {"result", DiagnosticValue::s(frames > 0 ? "ok" : "empty")},
               {"frames", DiagnosticValue::i(frames)},
               {"audio_s", DiagnosticValue::d(rate > 0 ? double(frames) / rate : 0.0)}});
  // An empty recording is not treated as a fault: nothing is kept, and the status is "ready"
  // rather than "problem".
  if (frames < 1) {
    const bool clarifying = clarifyRequest;
    cleanup();
    endProcessing();
    d_.checks.calibrationActive = false;
    d_.take.lastOutcome = "no-speech";
    d_.refresh("Didn't hear anything", d_.primaryShortcut().tapPhrase() + " to try again", StatusTone::ready);
    if (clarifying) releaseHeld();
    return;
  }
  audioValidated = true;
  beginFinalizedTranscription();
}

void TakeSession::cancel() {
  // Read first, because cleanup() resets it and the final message depends on it.
  const bool retrying = d_.recovery.retryingFailedAudio.has_value();
  const bool busy = d_.child();
  if (d_.recording() || busy) {
    d_.diag.log(DiagnosticLevel::info, "session", "cancel",
                {{"id", DiagnosticValue::s(logID())},
                 {"recording", DiagnosticValue::b(d_.recording())},
                 {"busy", DiagnosticValue::b(busy)},
                 {"retry", DiagnosticValue::b(retrying)}});
  }
  dropAsk();
  d_.checks.calibrationArmed = false;
  d_.checks.calibrationActive = false;
  // The new id turns an answer already on its way into a stale one.
  d_.take.generation = platform::Uuid::random();
  if (busy) {
    // The error output is saved before the worker is shut down.
    engine_.saveWorkerError();
    engine_.shutdownWorker();
    d_.setChild(false);
  }
  cleanup();
  endProcessing();
  d_.take.lastOutcome = "cancelled";
  d_.refresh("Cancelled", retrying ? "Your recording is still saved" : "Nothing was typed", StatusTone::ready);
}

// Each part is tested before it is released, so this can follow stopAudio() or a failed start. A
// path that wants to keep the audio has to call preserveFailedAudio() beforehand.
void TakeSession::cleanup() {
  stopAudio(false);
  if (deadline_) {
    deadline_->cancel();
    deadline_.reset();
  }
  std::error_code ignored;
  if (workerRequestAudioURL) {
    fs::remove(*workerRequestAudioURL, ignored);
    workerRequestAudioURL.reset();
  }
  if (capture_.directory) {
    const fs::path folder = standardized(*capture_.directory);
    const auto& session = d_.recovery.sessionFailedAudio;
    // The folder stays if the session's kept recording lies directly in it: with a kept
    // "/r/a.wav", folder "/r" is not removed. Both sides are normalized so that spelling
    // differences don't defeat the comparison.
    const bool sessionKept = session && standardized(session->parent_path()) == folder;
    if (!sessionKept) fs::remove_all(folder, ignored);
  }
  // Only the paths are forgotten; the frame count and capture error remain until the next take
  // starts.
  capture_.directory.reset();
  capture_.audioURL.reset();
  failed_.directory.reset();
  failed_.audioURL.reset();
  audioValidated = false;
  d_.recovery.retryingFailedAudio.reset();
}

void TakeSession::endProcessing() { engine_.endProcessingActivity(); }

// Copies the capture's current state into the store, which must be done before the store is asked
// to preserve anything.
void TakeSession::syncFailedRecordings() {
  failed_.audioURL = capture_.audioURL;
  failed_.directory = capture_.directory;
  failed_.captureFrames = captureFrames;
}

std::string TakeSession::preserveFailedAudio() {
  syncFailedRecordings();
  const std::string hint = failed_.preserveFailedAudio();
  // The store may have taken the folder over; then it must survive the cleanup.
  capture_.directory = failed_.directory;
  return hint;
}

}  // namespace tavrin
