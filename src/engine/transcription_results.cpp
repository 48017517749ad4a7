// The result road: exact replacements, the ask-again hold, history and the
// hand-off to delivery; results without words; and the wiring of the take.
#include <chrono>
#include <cmath>
#include <limits>

#include "engine/take_session.h"
#include "text/correction_store.h"
#include "text/local_history.h"
#include "text/text_rule_settings.h"
#include "text/text_rules.h"
#include "text/vocabulary_store.h"

namespace tavrin {

namespace {

// A missing or mistyped level gives an empty list, which deliverResult reads as nothing to ask
// about, so a reply without these fields is delivered straight away.
std::vector<std::string> unsureWords(const platform::Json& reply) {
  std::vector<std::string> words;
  const auto* gemma = platform::jsonMember(reply, "gemma");
  if (!gemma || !gemma->is_object()) return words;
  const auto* list = platform::jsonMember(*gemma, "style_unsure");
  if (!list || !list->is_array()) return words;
  for (const auto& word : *list) {
    if (word.is_string() && !word.get<std::string>().empty()) words.push_back(word.get<std::string>());
  }
  return words;
}

std::string resultStyle(const platform::Json& reply) {
  const auto* gemma = platform::jsonMember(reply, "gemma");
  if (!gemma || !gemma->is_object()) return "";
  return platform::jsonStringOr(*gemma, "style", "");
}

double secondsSince1970(platform::WallTime at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

}  // namespace

DiagnosticFields NoSpeechRetention::presenceFields(const platform::Json& reply) {
  DiagnosticFields fields;
  const auto* presence = platform::jsonMember(reply, "speech_presence");
  if (!presence || !presence->is_object()) return fields;
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto* value = platform::jsonMember(*presence, key);
    if (!value || !value->is_number()) return std::nullopt;
    const double x = value->get<double>();
    if (!std::isfinite(x)) return std::nullopt;
    return x;
  };
  if (const auto x = number("max_probability")) fields.push_back({"vad_max", DiagnosticValue::d(*x)});
  const std::pair<const char*, const char*> counts[] = {{"vad_positive", "positive_frames"},
                                                        {"vad_evidence", "speech_evidence_frames"},
                                                        {"vad_tonal", "tonal_frames"},
                                                        {"vad_frames", "evaluated_frames"}};
  for (const auto& [field, key] : counts) {
    const auto x = number(key);
    // Outside the signed 64-bit range the count is left out.
    if (!x || *x >= 9.2233720368547758e18 || *x < -9.2233720368547758e18) continue;
    // Truncation goes toward zero, so 12.9 is logged as 12. The range check has to come first,
    // since converting a double that does not fit the integer type is undefined.
    fields.push_back({field, DiagnosticValue::i(static_cast<std::int64_t>(std::trunc(*x)))});
  }
  return fields;
}

std::optional<NoSpeechMessage::Text> NoSpeechMessage::choose(std::optional<bool> speechDetected, float peak,
                                                             const std::optional<std::string>& device) {
  // An optional without a value also differs from false, so the message appears only when the
  // reply said outright that no speech was detected and the peak reaches loudPeak.
  if (speechDetected != false || peak < loudPeak) return std::nullopt;
  std::string name = device.value_or("");
  const auto first = name.find_first_not_of(" \t\r\n");
  // Trims both ends: in " USB Mic " the first kept index is 1 and the last is 7, giving 7
  // characters. A name of blanks only becomes empty and gets the general hint.
  name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
  return Text{"Heard sound, but no words", name.empty() ? "Check your microphone" : "Check the microphone: " + name};
}

bool TakeSession::askAgainEnabled() const { return d_.preferences.boolOr("askAgainEnabled", true); }

// Carries a reply with words through the text rules and the hold to history and paste. The order
// matters: the raw text is kept before replacements, and a held result leaves before anything is
// recorded as final.
void TakeSession::deliverResult(const platform::Json& reply, bool wasClarify, bool retry) {
  std::string text = platform::jsonStringOr(reply, "text", "");
  // The clarified answer takes the place of the held text; if the timer still fires, releaseHeld
  // finds nothing to type.
  if (wasClarify) heldAsk.reset();
  const auto raw = platform::jsonString(reply, "raw_text");
  // Without raw_text the review copy is the reply's text before local replacements. releaseHeld
  // also saves this value with a held result.
  d_.take.rawReview = raw ? *raw : text;
  const auto corrections = correctionsURL(d_.paths.data());
  noteTextRules(reply, corrections, d_.diag, secondsSince1970(d_.clock().wallNow()));
  if (d_.preferences.boolOr(TextRuleSettings::textRulesKey, false)) {
    const VocabularyStore vocabulary(replacementURL(d_.paths.data()), d_.diag);
    ReplacementOutcome outcome = vocabulary.applyToResult(text);
    text = std::move(outcome.text);
    if (outcome.warning && decodeMetrics) (*decodeMetrics)["text_rules_warning"] = *outcome.warning;
  }
  // A clarified reply is given no unsure words, so one question cannot lead to another.
  const auto unsure = wasClarify ? std::vector<std::string>{} : unsureWords(reply);
  if (!unsure.empty() && !retry && !d_.checks.testing && askAgainEnabled() && resultStyle(reply) == "prompt") {
    holdForAsk(text, unsure);
    // The transcript, history and paste wait: releaseHeld does them when the hold ends without a
    // new answer.
    return;
  }
  d_.take.lastTranscript = text;
  if (d_.historyEnabled() && !d_.checks.testing) {
    const auto warning =
        saveLocalHistory(d_.historyURL(), text, d_.take.rawReview, d_.language(), secondsSince1970(d_.clock().wallNow()), d_.diag);
    if (warning && decodeMetrics) (*decodeMetrics)["history_warning"] = *warning;
  }
  d_.take.lastOutcome = "text-ready";
  if (!retry) {
    delivery_.paste(text);
    return;
  }
  // A retried recording is offered, never typed.
  d_.refresh("Text recovered", "Copy it from History", StatusTone::ready, "showHistory");
}

void TakeSession::logNoSpeech(const platform::Json& reply, DiagnosticLevel level, bool kept, bool deadInput) {
  float peak = 0;
  {
    std::lock_guard guard(capture_.levelLock);
    peak = capture_.peakLevel;
  }
  const auto& device = capture_.recordingDeviceName;
  DiagnosticFields fields = {
      {"id", DiagnosticValue::s(logID())},
      {"peak", DiagnosticValue::d(peak)},
      {"device", DiagnosticValue::s(device ? DiagnosticsLog::deviceLabel(*device) : "unknown")},
      {"kept", DiagnosticValue::b(kept)},
      {"dead_input", DiagnosticValue::b(deadInput)}};
  for (auto& field : NoSpeechRetention::presenceFields(reply)) fields.push_back(std::move(field));
  d_.diag.log(level, "request", "no-speech", fields);
}

// Picks one ending for a take without words. The first case that fits wins: held text, retry, kept
// recording, loud sound, dead input, then a plain return to ready.
void TakeSession::noWords(const platform::Json& reply, bool wasClarify, bool retry, bool kept,
                          const std::string& hint) {
  if (wasClarify) {
    releaseHeld();
    return;
  }
  d_.take.lastOutcome = "no-speech";
  if (retry) {
    d_.refresh("No speech found", hint.empty() ? "Nothing was typed" : hint, StatusTone::problem);
    return;
  }
  if (kept && !hint.empty()) {
    logNoSpeech(reply, DiagnosticLevel::info, true, false);
    d_.refresh("Heard sound, but no words", hint, StatusTone::problem,
               hint == savedHint ? std::optional<std::string>("retryLastSavedAudio") : std::nullopt);
    return;
  }
  float peak = 0;
  {
    std::lock_guard guard(capture_.levelLock);
    peak = capture_.peakLevel;
  }
  if (const auto message =
          NoSpeechMessage::choose(platform::jsonBool(reply, "speech_detected"), peak, capture_.recordingDeviceName)) {
    logNoSpeech(reply, DiagnosticLevel::info, false, false);
    d_.refresh(message->headline, message->hint, StatusTone::ready);
    return;
  }
  // Reached only when no message was chosen. A peak of 0.001 counts as dead input and replaces the
  // outcome set above; 0.01 goes on to Ready.
  if (peak < 0.002F) {
    logNoSpeech(reply, DiagnosticLevel::warn, false, true);
    d_.take.lastOutcome = "dead-input";
    d_.refresh(DeadInputWatch::endHeadline(capture_.recordingDeviceName), "Check the microphone", StatusTone::problem);
    return;
  }
  d_.refresh("Ready", d_.readyHint(), StatusTone::ready);
}

// ---- Ask-again hold ----

void TakeSession::holdForAsk(const std::string& text, const std::vector<std::string>& words) {
  // Keeps the text while the user may repeat the words; the hold ends through releaseHeld, dropAsk
  // or a clarified reply in deliverResult.
  heldAsk = HeldAsk{text, words};
  d_.take.lastOutcome = "asking";
  d_.diag.log(DiagnosticLevel::info, "ask", "hold", {{"unsure_count", DiagnosticValue::i(words.size())}});
  if (askTimer) askTimer->cancel();
  // The callback may run after the session is gone, so it carries a weak flag and checks it before
  // touching a member through this.
  std::weak_ptr<bool> alive = alive_;
  askTimer = platform::RunLoop::main().asyncAfter(askSeconds, [this, alive] {
    const auto live = alive.lock();
    if (!live || !*live) return;
    askTimer.reset();
    releaseHeld();
  });
  d_.refresh("Say it again", "Or wait to type it as understood", StatusTone::ready);
}

// Ends a hold by typing the held text, finishing the steps deliverResult skipped. With nothing
// held it only clears the timer, so several paths may call it.
void TakeSession::releaseHeld() {
  if (askTimer) {
    askTimer->cancel();
    askTimer.reset();
  }
  if (!heldAsk) return;
  // The text is taken out and the hold cleared before saving and pasting, so a call made meanwhile
  // finds nothing and cannot type it twice.
  const HeldAsk held = std::move(*heldAsk);
  heldAsk.reset();
  clarifyRequest = false;
  d_.take.lastTranscript = held.text;
  if (d_.historyEnabled() && !d_.checks.testing) {
    saveLocalHistory(d_.historyURL(), held.text, d_.take.rawReview, d_.language(), secondsSince1970(d_.clock().wallNow()), d_.diag);
  }
  d_.take.lastOutcome = "text-ready";
  d_.diag.log(DiagnosticLevel::info, "ask", "released", {{"unsure_count", DiagnosticValue::i(held.words.size())}});
  delivery_.paste(held.text);
}

// Ends a hold without typing: the held text is discarded, and neither history nor the last
// transcript is touched here.
void TakeSession::dropAsk() {
  if (askTimer) {
    askTimer->cancel();
    askTimer.reset();
  }
  heldAsk.reset();
  clarifyRequest = false;
}

// ---- Wiring ----

void TakeSession::install() {
  // The callbacks keep a bare pointer to this session, so they may be called only while it exists.
  d_.services.toggle = [this] { toggle(); };
  d_.services.cancel = [this] { cancel(); };
  engine_.hooks.workerMessage = [this](const platform::Json& reply) { workerMessage(reply); };
  engine_.hooks.preserveFailedAudio = [this] { return preserveFailedAudio(); };
  // A worker recovery ends the take; a clarification in flight types the held result.
  engine_.hooks.cleanup = [this] {
    // Read before cleanup() and endProcessing(), so that the choice below rests on the state the
    // recovery found.
    const bool clarifying = clarifyRequest;
    cleanup();
    endProcessing();
    if (clarifying) releaseHeld();
  };
  capture_.hooks.stopTake = [this] { stop(); };
  capture_.hooks.interruptSession = [this](const std::string& reason) {
    d_.diag.log(DiagnosticLevel::warn, "session", "interrupted", {{"id", DiagnosticValue::s(logID())}});
    // The audio is preserved before the cleanup calls further down, and only if a recording was
    // running; otherwise the hint is empty.
    const std::string hint = d_.recording() ? preserveFailedAudio() : std::string();
    // Unlike a worker recovery, an interruption throws the held text away instead of typing it.
    dropAsk();
    d_.take.generation = platform::Uuid::random();
    if (d_.child()) {
      engine_.shutdownWorker();
      d_.setChild(false);
    }
    cleanup();
    endProcessing();
    d_.recordDiagnostic(LocalDiagnostic::sessionInterrupted, now());
    d_.take.lastOutcome = "session-interrupted";
    d_.refresh(reason, hint, StatusTone::problem,
               hint == savedHint ? std::optional<std::string>("manageFailedAudio") : std::nullopt);
  };
  capture_.hooks.cancelTake = [this] { cancel(); };
  capture_.hooks.preserveFailedAudio = [this] { return std::optional<std::string>(preserveFailedAudio()); };
  failed_.stopAudio = [this] { stopAudio(false); };
}

}  // namespace tavrin
