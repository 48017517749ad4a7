// The worker's replies for a take: "ready", stale replies, errors by kind,
// and the start of every result.
#include <chrono>

#include "engine/take_session.h"
#include "engine/worker_protocol.h"

namespace tavrin {

namespace {

// For "  hi\n" the first kept index is 2 and the last is 3, so two characters are returned. Text
// made only of blanks gives an empty string.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// "ready" concerns the worker rather than a take, so it passes without an id. Other replies need
// the current take id and a take in progress: after cancel() both tests fail, and the late answer
// is only logged.
void TakeSession::workerMessage(const platform::Json& reply) {
  if (!reply.is_object()) return;
  const std::string type = platform::jsonStringOr(reply, "type", "");
  if (type == "ready") return readyReply(reply);
  const auto id = platform::jsonString(reply, "id");
  if (!id || *id != d_.take.generation.string() || !d_.child()) {
    d_.diag.log(DiagnosticLevel::debug, "request", "stale-result");
    return;
  }
  takeReply(reply);
}

void TakeSession::readyReply(const platform::Json& reply) {
  if (decodeMetrics) {
    // Works on a copy, since the reply's own fields are still read below.
    platform::Json metrics = reply;
    metrics.erase("type");
    metrics.erase("punctuation_status");
    *decodeMetrics = metrics;
  }
  // The presence test must come first, because a constant JSON object must not be indexed with a
  // key it lacks.
  const bool fallback = platform::jsonMember(reply, "asr_fallback") && reply["asr_fallback"].is_string();
  const bool punctuationReady = platform::jsonBoolOr(reply, "punctuation_ready", false);
  d_.diag.log(DiagnosticLevel::info, "worker", "ready",
              {{"warmup_s", DiagnosticValue::d(engine_.workerWarmup)},
               {"asr_warmup_s", DiagnosticValue::d(platform::jsonDoubleOr(reply, "asr_warmup_seconds", 0))},
               {"device", DiagnosticValue::s(DiagnosticsLog::safeToken(platform::jsonMember(reply, "asr_device")))},
               {"dtype", DiagnosticValue::s(DiagnosticsLog::safeToken(platform::jsonMember(reply, "asr_dtype")))},
               {"punctuation_ready", DiagnosticValue::b(punctuationReady)},
               {"punctuation_warmup_s",
                DiagnosticValue::d(platform::jsonDoubleOr(reply, "punctuation_warmup_seconds", 0))},
               {"fallback", DiagnosticValue::b(fallback)},
               {"pending_request", DiagnosticValue::b(d_.child())}});
  // The take was waiting for the worker to load. Its request goes out now, and the status and
  // processing activity stay as they are.
  if (d_.child()) {
    sendRequest();
    return;
  }
  // A worker that becomes ready in mid-recording must not replace the "Listening…" status.
  if (d_.recording()) return;
  endProcessing();
  // Only the first matching state is shown: a worker on the backup model without punctuation
  // reports just the backup model.
  if (d_.checks.calibrationArmed) {
    d_.refresh("Calibration sample armed", d_.primaryShortcut().tapPhrase() + " to record one sample",
               StatusTone::busy);
  } else if (fallback) {
    d_.refresh("Ready", "Using the backup speech model", StatusTone::ready);
  } else if (!engine_.punctuationEnabled() || punctuationReady) {
    d_.refresh("Ready", d_.readyHint(), StatusTone::ready);
  } else {
    d_.refresh("Ready", "Punctuation isn't available right now", StatusTone::ready);
  }
}

// Logs the reply first, while the retry and calibration flags still describe this take, then hands
// it to errorReply() or resultReply(). Latency counts from transcriptionStarted, which stop() sets
// before it validates the file, so the check is included.
void TakeSession::takeReply(const platform::Json& reply) {
  const double latency = std::chrono::duration<double>(now() - d_.take.transcriptionStarted).count();
  const bool retry = d_.recovery.retryingFailedAudio.has_value();
  const bool isError = platform::jsonStringOr(reply, "type", "") == "error";
  if (isError) {
    const auto kind = workerFailureKind(platform::jsonStringOr(reply, "reason", ""));
    DiagnosticLevel level = DiagnosticLevel::warn;
    // Only a model failure adds the tail of the worker's error log and is raised to error level;
    // the other kinds stay warnings.
    if (kind == WorkerFailureKind::model) {
      const auto errorLog = engine_.workerDirectory
                                ? std::optional<std::filesystem::path>(*engine_.workerDirectory / "worker-error.log")
                                : std::nullopt;
      DiagnosticsLog::logStderrTail(errorLog, "request-error", &d_.diag);
      level = DiagnosticLevel::error;
    }
    DiagnosticFields fields = {{"id", DiagnosticValue::s(logID())},
                               {"kind", DiagnosticValue::s(std::string(rawValue(kind)))},
                               {"latency_s", DiagnosticValue::d(latency)},
                               {"retry", DiagnosticValue::b(retry)},
                               {"calibration", DiagnosticValue::b(d_.checks.calibrationActive)}};
    for (auto& field : DiagnosticsLog::requestErrorFields(reply)) fields.push_back(std::move(field));
    d_.diag.log(level, "request", "error", fields);
  } else {
    DiagnosticFields fields = {{"id", DiagnosticValue::s(logID())},
                               {"latency_s", DiagnosticValue::d(latency)},
                               {"retry", DiagnosticValue::b(retry)},
                               {"calibration", DiagnosticValue::b(d_.checks.calibrationActive)}};
    for (auto& field : DiagnosticsLog::requestResultFields(reply)) fields.push_back(std::move(field));
    d_.diag.log(DiagnosticLevel::info, "request", "result", fields);
  }
  // The flag is taken and cleared before either handler runs, so it can't carry over to the next
  // take. The handlers get the old value as an argument.
  const bool wasClarify = clarifyRequest;
  clarifyRequest = false;
  d_.take.lastLatency = latency;
  if (isError) {
    errorReply(reply, wasClarify);
  } else {
    resultReply(reply, wasClarify);
  }
}

// Saves whatever text came with the error, then ends the take according to the kind of failure.
// Model failures go to worker recovery; the others are finished here.
void TakeSession::errorReply(const platform::Json& reply, bool wasClarify) {
  if (const auto raw = platform::jsonString(reply, "raw_text"); raw && !raw->empty()) {
    d_.take.rawReview = *raw;
    d_.take.lastTranscript = *raw;
  }
  // Runs after the raw text so that finished text wins: with raw "helo" and text "Hello.",
  // rawReview is "helo" and lastTranscript is "Hello.".
  if (const auto text = platform::jsonString(reply, "text"); text && !text->empty()) d_.take.lastTranscript = *text;
  engine_.saveWorkerError();
  const auto kind = workerFailureKind(platform::jsonStringOr(reply, "reason", ""));
  d_.take.lastOutcome = kind == WorkerFailureKind::capture ? "capture-format-failed" : "transcription-failed";
  d_.recordDiagnostic(kind == WorkerFailureKind::capture ? LocalDiagnostic::captureFailed
                                                         : LocalDiagnostic::transcriptionFailed,
                      now());
  // Returns with the child flag still set and the recording in place, as the steps below would
  // otherwise remove the audio before recovery runs.
  if (kind == WorkerFailureKind::model) {
    // Put the clarification flag back so the recovery's cleanup types the held result.
    clarifyRequest = wasClarify;
    engine_.recoverWorker("Offline transcription failed · diagnostics saved");
    return;
  }
  // Saving comes before cleanup(), which deletes the folder. The held result is released only once
  // this take has been cleared away.
  const std::string hint = preserveFailedAudio();
  d_.setChild(false);
  cleanup();
  endProcessing();
  if (wasClarify) releaseHeld();
  if (kind == WorkerFailureKind::request) {
    d_.refresh("Couldn't type that", hint.empty() ? "Please try again" : hint, StatusTone::problem,
               hint == savedHint ? std::optional<std::string>("manageFailedAudio") : std::nullopt);
    return;
  }
  // A retry is offered only if the recording was really saved; otherwise the user is asked to
  // record again.
  if (hint == savedHint) {
    d_.refresh("Couldn't read your recording", hint, StatusTone::problem, "retryLastSavedAudio");
  } else {
    d_.refresh("Couldn't read your recording", "Please record again", StatusTone::problem);
  }
}

// Decides whether there are words and whether to keep the audio, then closes the take, and only
// then delivers or reports. The retry flag is read at the top because cleanup() clears it.
void TakeSession::resultReply(const platform::Json& reply, bool wasClarify) {
  const bool retry = d_.recovery.retryingFailedAudio.has_value();
  const auto text = platform::jsonString(reply, "text");
  // A reply without this field counts as speech, so the text alone decides. An explicit false
  // means no words even if text is present.
  const bool speechDetected = platform::jsonBool(reply, "speech_detected").value_or(true);
  const bool words = text && !trimmed(*text).empty() && speechDetected;
  bool kept = false;
  std::string hint;
  if (!words) {
    float peak = 0;
    {
      std::lock_guard guard(capture_.levelLock);
      peak = capture_.peakLevel;
    }
    // At a peak of 0.04 an ordinary take passes the 0.03 floor and is preserved; at 0.02, or when
    // clarifying, it is not. A retry goes to the store whatever its peak, but kept stays false for
    // it.
    if (retry || NoSpeechRetention::keep(peak, retry, wasClarify)) {
      hint = preserveFailedAudio();
      kept = !retry && !hint.empty();
    }
  }
  d_.setChild(false);
  cleanup();
  endProcessing();
  // An answer without words still shows that the worker responded, so the recovery attempt becomes
  // available again.
  engine_.recoveryBudget.attempted = false;
  if (decodeMetrics) {
    platform::Json metrics = reply;
    // The dictated text and the take's id are removed, so the stored metrics don't hold on to
    // them.
    for (const char* key : {"text", "raw_text", "id", "type", "reason"}) metrics.erase(key);
    *decodeMetrics = metrics;
  }
  if (words) {
    deliverResult(reply, wasClarify, retry);
  } else {
    noWords(reply, wasClarify, retry, kept, hint);
  }
}

}  // namespace tavrin
