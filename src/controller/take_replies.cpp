/*
 * Sorts what the worker sends and carries an accepted reply to its end. An object is offered to
 * the progressive run, then matched against the current take, then shown to the final-piece check;
 * what passes is the take's answer and goes to the calibration sample, the error path or the
 * result path. A result with words leaves its folder in `laterFolder_`, which delivery must empty
 * again, either into the step that runs after the paste or into the ask-again hold. Decode
 * metrics, when the options hold them, are replaced by a ready reply or a result and then added to
 * by later steps.
 */
#include "controller/take_replies.h"

#include <chrono>
#include <utility>

#include "capture/dead_input_watch.h"
#include "capture/failed_recordings.h"
#include "controller/take_session.h"
#include "engine/no_speech_message.h"
#include "engine/no_speech_retention.h"
#include "indicator/style_indicator_text.h"
#include "text/correction_store.h"
#include "text/local_history.h"
#include "text/text_rule_settings.h"
#include "text/text_rules.h"
#include "text/vocabulary_store.h"
#include "controller/optional_action.h"

namespace tavrin {

namespace {

// The cast to a double duration keeps the fraction: 1.5 s after the epoch gives 1.5, not 1.
double secondsSince1970(platform::WallTime at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}


}  // namespace

// The order of the tests matters. "Ready" is taken before any id is compared, so it counts even
// when no take is waiting.
void TakeReplies::workerMessage(const platform::Json& object) {
  const auto reply = WorkerReply::parse(object);
  if (!reply) return;
  if (reply->kind == WorkerReply::Kind::ready) return readyReply(*reply);
  auto& progressive = session_.progressive();
  // Comes before the id test: a claimed live piece is used up here and never reaches `takeReply`
  // as the answer of the whole take.
  if (progressive.ownsReply(object)) return progressive.pieceResult(object);
  Dictation& d = session_.controller();
  // A matching id isn't enough. Once a result has cleared the child flag, a second reply with the
  // same id is dropped here with a debug line.
  if (!reply->isFor(d.take.id().string()) || !d.child()) {
    d.diag.log(DiagnosticLevel::debug, "request", "stale-result");
    return;
  }
  // True means the take goes on waiting for a fallback or a re-send, so the refusal must not reach
  // `takeReply`, which would treat it as the take's failure.
  if (progressive.finalPieceError(*reply)) return;
  takeReply(*reply);
}

// Returns a pointer to the options' own object, so callers can change it in place. The old content
// is replaced as a whole: a warning added for the last result doesn't survive the next one.
platform::Json* TakeReplies::keepMetrics(const platform::Json& reply, std::initializer_list<const char*> dropped) {
  auto* metrics = session_.options().decodeMetrics;
  if (!metrics) return nullptr;
  *metrics = reply;
  for (const char* key : dropped) metrics->erase(key);
  return metrics;
}

// An empty notice is passed on too, so the hook is called also when there is nothing to say.
void TakeReplies::showAfterPaste(std::optional<std::string> notice) {
  const auto& hook = session_.controller().services.indicator.styleNotice;
  if (hook) hook(notice);
}

// Three situations end differently: a waiting take is sent, a running recording is left alone, and
// otherwise the status line tells how well the worker started.
void TakeReplies::readyReply(const WorkerReply& reply) {
  Dictation& d = session_.controller();
  EngineWorker& engine = session_.engine();
  const platform::Json& object = reply.object;
  keepMetrics(object, {"type", "punctuation_status"});
  // Device and dtype are text from the worker, so they go through `safeToken` first. A missing
  // warm-up time is logged as 0.
  d.diag.log(DiagnosticLevel::info, "worker", "ready",
             {{"warmup_s", DiagnosticValue::d(engine.warmupSeconds())},
              {"asr_warmup_s", DiagnosticValue::d(platform::jsonDoubleOr(object, "asr_warmup_seconds", 0))},
              {"device", DiagnosticValue::s(DiagnosticsLog::safeToken(platform::jsonMember(object, "asr_device")))},
              {"dtype", DiagnosticValue::s(DiagnosticsLog::safeToken(platform::jsonMember(object, "asr_dtype")))},
              {"punctuation_ready", DiagnosticValue::b(reply.punctuationReady)},
              {"punctuation_warmup_s",
               DiagnosticValue::d(platform::jsonDoubleOr(object, "punctuation_warmup_seconds", 0))},
              {"fallback", DiagnosticValue::b(reply.asrFallback)},
              {"pending_request", DiagnosticValue::b(d.child())}});
  // Runs ahead of the branches below, so the hook hears of a ready worker also while a take waits
  // or a recording runs.
  if (d.services.synthetic.workerReady) d.services.synthetic.workerReady();
  // `send` ignores a take that was already submitted, so a second "ready" doesn't send it twice.
  if (d.child()) {
    session_.request().send();
    return;
  }
  // The status on screen belongs to the recording now; a "Ready" here would overwrite it.
  if (d.recording()) return;
  session_.endProcessing();
  // The first case that holds wins. With the backup model in use and punctuation missing as well,
  // only the backup model is mentioned.
  if (d.checks.calibrationArmed) {
    d.refresh("Calibration sample armed", d.primaryShortcut().tapPhrase() + " to record one sample",
              StatusTone::busy);
  } else if (reply.asrFallback) {
    // Punctuation that is switched off counts as fine: enabled false and ready false still shows
    // the ordinary hint. Only enabled without ready reaches the last branch.
    d.refresh("Ready", "Using the backup speech model", StatusTone::ready);
  } else if (!engine.punctuationEnabled() || reply.punctuationReady) {
    d.refresh("Ready", d.readyHint(), StatusTone::ready);
  } else {
    d.refresh("Ready", "Punctuation isn't available right now", StatusTone::ready);
  }
}

// Called before anything acts on the reply, so the error log is read before `errorReply` asks for
// a recovery. Only a model failure is logged as an error and brings the tail of the worker's log;
// other failures are warnings.
void TakeReplies::logReply(const WorkerReply& reply, double latency, bool retry) {
  Dictation& d = session_.controller();
  DiagnosticFields fields = {{"id", DiagnosticValue::s(session_.logID())}};
  if (reply.kind == WorkerReply::Kind::error) {
    DiagnosticLevel level = DiagnosticLevel::warn;
    if (reply.failureKind == WorkerFailureKind::model) {
      const auto& folder = session_.engine().workerDirectory();
      const auto errorLog = folder ? std::optional<std::filesystem::path>(*folder / "worker-error.log") : std::nullopt;
      DiagnosticsLog::logStderrTail(errorLog, "request-error", &d.diag);
      level = DiagnosticLevel::error;
    }
    fields.push_back({"kind", DiagnosticValue::s(std::string(rawValue(reply.failureKind)))});
    fields.push_back({"latency_s", DiagnosticValue::d(latency)});
    fields.push_back({"retry", DiagnosticValue::b(retry)});
    fields.push_back({"calibration", DiagnosticValue::b(d.checks.calibrationActive)});
    // The loop keeps the returned list alive until it ends, so its fields can be moved out instead
    // of copied.
    for (auto& field : DiagnosticsLog::requestErrorFields(reply.object)) fields.push_back(std::move(field));
    d.diag.log(level, "request", "error", fields);
    return;
  }
  fields.push_back({"latency_s", DiagnosticValue::d(latency)});
  fields.push_back({"retry", DiagnosticValue::b(retry)});
  fields.push_back({"calibration", DiagnosticValue::b(d.checks.calibrationActive)});
  for (auto& field : DiagnosticsLog::requestResultFields(reply.object)) fields.push_back(std::move(field));
  d.diag.log(DiagnosticLevel::info, "request", "result", fields);
}

void TakeReplies::takeReply(const WorkerReply& reply) {
  Dictation& d = session_.controller();
  // Counted from the start of transcription, not from the submit: 3 s of waiting for the model and
  // 2 s of decoding give 5 s.
  const double latency = std::chrono::duration<double>(session_.now() - d.take.transcriptionStarted()).count();
  logReply(reply, latency, d.recovery.retrying());
  if (d.checks.calibrationActive && session_.calibration().available()) return calibrationReply(reply);
  // Taking the flag also clears it, so from here on the answer lives only in `wasClarify` and has
  // to be handed down. Calibration replies return earlier and leave the flag as it was.
  const bool wasClarify = session_.hold().takeClarifying();
  d.take.setLastLatency(latency);
  if (reply.kind == WorkerReply::Kind::error) {
    errorReply(reply, wasClarify);
  } else {
    resultReply(reply, wasClarify);
  }
}

// Nothing of a calibration take is typed: its replies go to the sample.
void TakeReplies::calibrationReply(const WorkerReply& reply) {
  const bool error = reply.kind == WorkerReply::Kind::error;
  if (error) session_.engine().saveWorkerError();
  session_.calibration().result(reply);
  // Only a model failure asks for a recovery, and only after the sample has had its reply.
  if (error && reply.failureKind == WorkerFailureKind::model) {
    session_.engine().recoverWorker("Local model failed · calibration diagnostics retained");
  }
}

// A model failure hands the ending to the worker's recovery and leaves the child flag set for it.
// The other kinds leave the worker running and end the take here.
void TakeReplies::errorReply(const WorkerReply& reply, bool wasClarify) {
  Dictation& d = session_.controller();
  // An error can still carry text. With raw text "a b" and text "A b." the review keeps "a b",
  // while the last transcript becomes "A b." through the later line.
  if (reply.rawText && !reply.rawText->empty()) {
    d.take.setRawReview(*reply.rawText);
    d.take.setLastTranscript(*reply.rawText);
  }
  if (reply.text && !reply.text->empty()) d.take.setLastTranscript(*reply.text);
  session_.engine().saveWorkerError();
  // Only a capture failure has an outcome of its own; request and model failures share
  // `transcriptionFailed`.
  const bool capture = reply.failureKind == WorkerFailureKind::capture;
  d.take.setOutcome(capture ? TakeOutcome::captureFormatFailed : TakeOutcome::transcriptionFailed);
  d.recordDiagnostic(capture ? LocalDiagnostic::captureFailed : LocalDiagnostic::transcriptionFailed, session_.now());
  if (reply.failureKind == WorkerFailureKind::model) {
    // Put the clarification flag back so the recovery's clean-up types the held result.
    session_.hold().restoreClarifying(wasClarify);
    session_.engine().recoverWorker("Offline transcription failed · diagnostics saved");
    return;
  }
  // The recording is kept before the take ends, and the messages below need its hint.
  const KeptRecording kept = session_.keepRecording();
  d.setChild(false);
  // The one ending without an answer: it types a result held for "say it again".
  session_.hold().restoreClarifying(wasClarify);
  session_.endWithoutAnswer();
  // Here the recording itself wasn't blamed, so the button leads to the saved recordings; the
  // branch below offers a retry of the last one instead.
  if (reply.failureKind == WorkerFailureKind::request) {
    d.refresh("Couldn't type that", kept.hint.empty() ? "Please try again" : kept.hint, StatusTone::problem,
              actionIf(kept.saved, "manageFailedAudio"));
    return;
  }
  if (kept.saved) {
    d.refresh("Couldn't read your recording", kept.hint, StatusTone::problem, "retryLastSavedAudio");
  } else {
    d.refresh("Couldn't read your recording", "Please record again", StatusTone::problem);
  }
}

// Whatever needs the take's recording or folder has to happen before `cleanup`; typing and
// messages come after it, when the take no longer counts as waiting.
void TakeReplies::resultReply(const WorkerReply& reply, bool wasClarify) {
  Dictation& d = session_.controller();
  const bool retry = d.recovery.retrying();
  const bool words = reply.hasWords();
  KeptRecording kept;
  bool keptNew = false;
  if (!words) {
    const float peak = session_.capture().peakLevel();
    // A retry goes to `keepRecording` without asking, so the retention rule decides only for a
    // fresh take, from its peak and whether it was a clarification.
    if (retry || NoSpeechRetention::keep(peak, retry, wasClarify)) {
      kept = session_.keepRecording();
      // True only for a fresh recording whose keeping gave a hint; a retried one was in the store
      // already.
      keptNew = !retry && !kept.hint.empty();
    }
  }
  // Must come before `cleanup`: the folder has to outlive the take until the paste or the hold is
  // done with it. Without words it stays with the take.
  if (words) laterFolder_ = session_.releaseFolder();
  d.setChild(false);
  session_.cleanup();
  session_.endProcessing();
  // An answer without words counts too: the worker did its job, so earlier restarts are no longer
  // held against it.
  session_.engine().resetRestartBudget();
  // The unsure words and missing details are kept as counts only.
  if (auto* metrics = keepMetrics(reply.object, {"text", "raw_text", "id", "type", "reason"})) {
    *metrics = StyleIndicatorText::metricsForStatus(*metrics);
  }
  if (words) {
    deliverResult(reply, wasClarify, retry);
  } else {
    noWords(reply, wasClarify, retry, keptNew, kept.hint, kept.saved);
  }
}

// What a result leaves for after its paste: its history entry and its take
// folder. The entry's values are taken now, as the entry was always dated.
std::function<void()> TakeReplies::afterPaste(const std::string& text) {
  Dictation& d = session_.controller();
  // The exchange empties the member, so the next result can't pick up this folder.
  std::optional<std::filesystem::path> folder = std::exchange(laterFolder_, std::nullopt);
  const bool save = d.historyEnabled() && !d.checks.testing;
  // The step holds copies, not the take, so the take may change before the paste is done. `log`
  // and `metrics` are plain pointers, though, and their objects must live until it has run.
  return [save, folder = std::move(folder), file = d.historyURL(), text, raw = d.take.rawReview(),
          language = d.language(), now = secondsSince1970(d.clock().wallNow()), log = &d.diag,
          metrics = session_.options().decodeMetrics] {
    // With history off or in a test only the entry is skipped; the folder is still removed.
    if (save) {
      const auto warning = saveLocalHistory(file, text, raw, language, now, *log);
      if (warning && metrics) (*metrics)["history_warning"] = *warning;
    }
    std::error_code ignored;
    if (folder) std::filesystem::remove_all(*folder, ignored);
  };
}

void TakeReplies::noteTextRules(const platform::Json& result) {
  Dictation& d = session_.controller();
  // The `tavrin::` is needed: inside the class the plain name finds this method, not the free
  // function.
  if (tavrin::noteTextRules(result, d.correctionsURL(), d.diag, secondsSince1970(d.clock().wallNow())) &&
      d.services.windows.correctionsUsed) {
    d.services.windows.correctionsUsed();
  }
}

// Text passes through in a fixed order: raw review, counts of the worker's rules, exact
// replacements, the ask-again check, then paste or retry offer.
void TakeReplies::deliverResult(const WorkerReply& reply, bool wasClarify, bool retry) {
  Dictation& d = session_.controller();
  std::string text = reply.text.value_or("");
  // The repeated dictation takes the place of the held text, which would otherwise still be
  // waiting to be typed.
  if (wasClarify) session_.hold().forgetHeld();
  // Set before the replacements below, so without raw text the review shows the worker's wording,
  // not the replaced one.
  d.take.setRawReview(reply.rawText ? *reply.rawText : text);
  noteTextRules(reply.object);
  auto* metrics = session_.options().decodeMetrics;
  // Off unless the preference is set. A warning reaches only the metrics; the outcome's text is
  // used either way.
  if (d.preferences.boolOr(TextRuleSettings::textRulesKey, false)) {
    const VocabularyStore vocabulary(replacementURL(d.paths.data()), d.diag);
    ReplacementOutcome outcome = vocabulary.applyToResult(text);
    text = std::move(outcome.text);
    if (outcome.warning && metrics) (*metrics)["text_rules_warning"] = *outcome.warning;
  }
  // The answer to a question is never questioned again: its unsure list is forced empty, so it
  // goes on to be typed.
  const auto unsure = wasClarify ? std::vector<std::string>{} : StyleIndicatorText::unsure(reply.object);
  // Two unsure words in a "prompt" result lead to the hold; the same reply in a retry, a test or a
  // long dictation is delivered at once.
  if (!unsure.empty() && !retry && !d.checks.testing && !session_.longDictation() && session_.askAgainEnabled() &&
      StyleIndicatorText::resultStyle(reply.object) == "prompt") {
    // The take's audio stays with the held text until the hold ends.
    session_.holdForAsk(text, unsure, std::exchange(laterFolder_, std::nullopt));
    // Last transcript, outcome and history are left unset; `typeReleased` sees to them when the
    // hold lets the text go.
    return;
  }
  d.take.setLastTranscript(text);
  d.take.setOutcome(TakeOutcome::textReady);
  // Set before the paste, so the notice is in place when the paste succeeds.
  showAfterPaste(StyleIndicatorText::afterPasteNotice(
      reply.object, retry ? StyleIndicatorText::Retry::keptRecording : StyleIndicatorText::Retry::none,
      wasClarify ? StyleIndicatorText::Clarify::yes : StyleIndicatorText::Clarify::no));
  if (!retry) {
    session_.delivery().paste(text, afterPaste(text));
    if (d.checks.testing && d.services.synthetic.resultDelivered) d.services.synthetic.resultDelivered();
    return;
  }
  // A retried recording is offered, never typed.
  afterPaste(text)();
  // The history entry is written and the folder removed by now, as a retry has no paste to wait
  // for.
  session_.retryRecovered(text);
}

// The replacements were applied before the hold, so they aren't run again. The history entry is
// dated at the release, and `held.folder` is left alone.
void TakeReplies::typeReleased(const AskAgainHold::Held& held) {
  Dictation& d = session_.controller();
  showAfterPaste(StyleIndicatorText::notSure(held.words));
  d.take.setLastTranscript(held.text);
  if (d.historyEnabled() && !d.checks.testing) {
    saveLocalHistory(d.historyURL(), held.text, d.take.rawReview(), d.language(),
                     secondsSince1970(d.clock().wallNow()), d.diag);
  }
  d.take.setOutcome(TakeOutcome::textReady);
  d.diag.log(DiagnosticLevel::info, "ask", "released", {{"unsure_count", DiagnosticValue::i(held.words.size())}});
  // No step is passed along, as the history entry is already written.
  session_.delivery().paste(held.text);
}

// What the held result leaves: "history", "recovery" or "none".
void TakeReplies::keepHeldAtQuit() {
  Dictation& d = session_.controller();
  const auto held = session_.hold().takeHeld();
  if (!held) return;
  // Changes only on success. A history save that returns a warning still counts as "none", so the
  // audio is tried next.
  std::string store = "none";
  if (d.historyEnabled() && !d.checks.testing) {
    const auto warning = saveLocalHistory(d.historyURL(), held->text, d.take.rawReview(), d.language(),
                                          secondsSince1970(d.clock().wallNow()), d.diag);
    if (!warning) store = "history";
  }
  const std::filesystem::path audio = held->folder ? *held->folder / "audio.caf" : std::filesystem::path();
  if (store == "none" && !audio.empty()) {
    // A failed copy must not leave the function early: the folder's removal and the log line below
    // still have to run.
    try {
      const auto kept = retainFailedCapture(audio, session_.failed().root(), std::nullopt, d.clock().wallNow(), d.diag);
      if (kept) {
        d.recovery.keptInStore(*kept);
        store = "recovery";
      }
    } catch (const std::exception& error) {
      d.diag.log(DiagnosticLevel::warn, "recovery", "save-failed",
                 {{"request", DiagnosticValue::s(session_.logID())}, {"error", DiagnosticValue::s(error.what())}});
    }
  }
  // Has to follow the retention, which reads `audio.caf` from this folder.
  if (held->folder) {
    std::error_code ignored;
    std::filesystem::remove_all(*held->folder, ignored);
  }
  d.diag.log(store == "none" ? DiagnosticLevel::warn : DiagnosticLevel::info, "ask", "quit-kept",
             {{"store", DiagnosticValue::s(store)}, {"unsure_count", DiagnosticValue::i(held->words.size())}});
}

void TakeReplies::logNoSpeech(const WorkerReply& reply, DiagnosticLevel level, bool kept, bool deadInput) {
  const auto& capture = session_.capture();
  const auto& device = capture.recordingDeviceName();
  DiagnosticFields fields = {
      {"id", DiagnosticValue::s(session_.logID())},
      {"peak", DiagnosticValue::d(capture.peakLevel())},
      {"device", DiagnosticValue::s(device ? DiagnosticsLog::deviceLabel(*device) : "unknown")},
      {"kept", DiagnosticValue::b(kept)},
      {"dead_input", DiagnosticValue::b(deadInput)}};
  for (auto& field : NoSpeechRetention::presenceFields(reply.object)) fields.push_back(std::move(field));
  session_.controller().diag.log(level, "request", "no-speech", fields);
}

// The cases are tried in order and the first that fits ends the call: clarification, retry, kept
// recording, a chosen message, dead input, plain "Ready".
void TakeReplies::noWords(const WorkerReply& reply, bool wasClarify, bool retry, bool kept, const std::string& hint,
                          bool saved) {
  Dictation& d = session_.controller();
  if (wasClarify) {
    // The repeat brought no words to replace the held text, so that text is released as it stands.
    session_.hold().release();
    return;
  }
  d.take.setOutcome(TakeOutcome::noSpeech);
  if (retry) {
    d.refresh("No speech found", hint.empty() ? "Nothing was typed" : hint, StatusTone::problem);
    return;
  }
  if (kept && !hint.empty()) {
    logNoSpeech(reply, DiagnosticLevel::info, true, false);
    d.refresh("Heard sound, but no words", hint, StatusTone::problem, actionIf(saved, "retryLastSavedAudio"));
    return;
  }
  const auto& capture = session_.capture();
  const float peak = capture.peakLevel();
  if (const auto message = NoSpeechMessage::choose(reply.speechDetected, peak, capture.recordingDeviceName())) {
    logNoSpeech(reply, DiagnosticLevel::info, false, false);
    d.refresh(message->headline, message->hint, StatusTone::ready);
    return;
  }
  // Reached only when no message was chosen. A peak of 0.001 counts as a dead input, exactly 0.002
  // doesn't; the outcome set above is then replaced.
  if (peak < 0.002F) {
    logNoSpeech(reply, DiagnosticLevel::warn, false, true);
    d.take.setOutcome(TakeOutcome::deadInput);
    d.refresh(DeadInputWatch::endHeadline(capture.recordingDeviceName()), "Check the microphone", StatusTone::problem);
    return;
  }
  // Too little to report: no log line is written, and the outcome stays `noSpeech`.
  d.refresh("Ready", d.readyHint(), StatusTone::ready);
}

}  // namespace tavrin
