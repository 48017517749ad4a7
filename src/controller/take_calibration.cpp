/*
 * Sees a calibration take through from its stop to the sample's final metadata. retain() keeps the
 * audio, then each worker reply enters result(), which records it as a pass and either sends the
 * request again or closes the sample. pass_ picks the request language, so begin() must reset it
 * before a take's first request goes out. Success and save failure both end through finishTake(),
 * which releases the take before the outcome and status are set.
 */
#include "controller/take_calibration.h"

#include "controller/take_session.h"
#include "models/calibration_samples.h"
#include "platform/system_words.h"

namespace tavrin {

void TakeCalibration::setPassage(const std::string& label, const std::string& reference) {
  label_ = label;
  reference_ = reference;
}

void TakeCalibration::begin(const std::string& language) {
  pass_ = 0;
  language_ = language;
}

bool TakeCalibration::available() const { return session_.options().calibration != nullptr; }

// With "ta" chosen, the first request asks for "auto" and the second for "ta"; with "auto" chosen,
// result() stops after one pass.
std::string TakeCalibration::requestLanguage() const { return pass_ == 0 ? "auto" : language_; }

namespace {

// Drops the fraction: 95,999 frames at 48,000 per second give 1. An unknown frame count or a rate
// of zero gives 0.
std::int64_t wholeSeconds(TakeSession& session) {
  const double rate = session.capture().recordingSampleRate();
  const auto frames = session.captureFrames();
  return frames && rate > 0 ? static_cast<std::int64_t>(double(*frames) / rate) : 0;
}

CalibrationFacts factsOf(TakeSession& session, const std::string& label, const std::string& reference) {
  const auto& hook = session.options().calibrationFacts;
  if (hook) return hook(label, reference, wholeSeconds(session));
  CalibrationFacts facts;
  facts.label = label;
  facts.reference = reference;
  facts.captureSeconds = wholeSeconds(session);
  return facts;
}

}  // namespace

bool TakeCalibration::retain() {
  CalibrationSamples* samples = session_.options().calibration;
  // Having no sample store or no audio is not a failure, so the take goes on.
  if (!samples || !session_.audioURL()) return true;
  const auto kept = samples->retain(*session_.audioURL(), factsOf(session_, label_, reference_));
  if (kept) return true;
  Dictation& d = session_.controller();
  d.diag.log(DiagnosticLevel::warn, "capture", "calibration-retain-failed",
             {{"id", DiagnosticValue::s(session_.logID())},
              {"error", DiagnosticValue::s(DiagnosticsLog::redact(kept.error().message))}});
  session_.cancel();
  d.refresh("Calibration sample not saved", "Try again", StatusTone::problem);
  return false;
}

void TakeCalibration::result(const WorkerReply& reply) {
  CalibrationSamples* samples = session_.options().calibration;
  if (!samples || !samples->active()) {
    session_.cancel();
    return;
  }
  // Must run before pass_ changes, since requestLanguage() has to name the language this reply was
  // asked for.
  const auto written = samples->recordPass(reply.object, requestLanguage());
  if (!written) return saveFailed(written.error().message);
  const bool error = reply.kind == WorkerReply::Kind::error;
  // An error in the first pass is recorded too, but it skips the second pass and goes straight to
  // finishing the sample.
  if (pass_ == 0 && language_ != "auto" && !error) {
    pass_ = 1;
    session_.request().clearSubmitted();
    session_.request().send();
    return;
  }
  const auto finished = samples->finish(factsOf(session_, label_, reference_));
  if (!finished) return saveFailed(finished.error().message);
  // Read before finishTake(), which makes the store forget the sample.
  const bool unclear = samples->qualityWarning();
  finishTake();
  Dictation& d = session_.controller();
  d.take.setOutcome(TakeOutcome::calibrationSaved);
  d.refresh("Calibration sample saved", unclear ? "Speech was unclear · files kept" : platform::SystemWords::say("Saved on this Mac · nothing typed"),
            StatusTone::ready);
}

void TakeCalibration::finishTake() {
  Dictation& d = session_.controller();
  d.setChild(false);
  session_.cleanup();
  session_.endProcessing();
  d.checks.calibrationActive = false;
  if (auto* samples = session_.options().calibration) samples->forget();
}

void TakeCalibration::saveFailed(const std::string& error) {
  finishTake();
  Dictation& d = session_.controller();
  d.take.setOutcome(TakeOutcome::calibrationSaveFailed);
  d.diag.log(DiagnosticLevel::warn, "calibration", "save-failed",
             {{"error", DiagnosticValue::s(DiagnosticsLog::redact(error))}});
  d.refresh("Calibration sample not saved", "Try again", StatusTone::problem);
}

void TakeCalibration::cancelled() {
  if (auto* samples = session_.options().calibration) samples->discard();
}

void TakeCalibration::interrupted() {
  if (auto* samples = session_.options().calibration) samples->forget();
}

}  // namespace tavrin
