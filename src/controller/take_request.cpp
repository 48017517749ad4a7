/*
 * Brings a finished take to the worker and limits the wait for its answer. `begin` marks the take
 * as waiting, gets a worker started if there is none, arms the deadline and sends at once when the
 * worker is ready; otherwise the worker's "ready" reply calls `send` later. `send` puts the audio
 * where the worker can read it and writes one request line per take, or leaves the job to the
 * progressive run. Write failures and timeouts go to the worker's recovery, while a missing worker
 * or unvalidated audio ends the take here. `forget` drops the deadline and the audio copy.
 */
#include "controller/take_request.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "controller/take_session.h"
#include "engine/transcription_request.h"
#include "engine/worker_audio_copy.h"
#include "text/correction_store.h"
#include "text/text_rule_settings.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// Compares normalized text and doesn't touch the disk. The added slash keeps "/w/ab/x" out of
// "/w/a", and "/w/a/../x" becomes "/w/x" and fails. The folder itself isn't inside itself, hence
// the size test.
bool hasPrefixFolder(const fs::path& file, const fs::path& folder) {
  const std::string f = file.lexically_normal().string();
  const std::string prefix = folder.lexically_normal().string() + "/";
  return f.size() > prefix.size() && f.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TakeRequest::TakeRequest(TakeSession& session) : session_(session) {}

TakeRequest::~TakeRequest() {
  *alive_ = false;
  if (deadline_) deadline_->cancel();
}

void TakeRequest::begin() {
  Dictation& d = session_.controller();
  EngineWorker& engine = session_.engine();
  // Set before the worker is started: the check after `startWorker` reads this flag to see whether
  // the start ended the take, and the "ready" reply sends only while it is set.
  d.setChild(true);
  // An activity may already be running; a second one isn't begun on top of it.
  if (!engine.processingActivity()) engine.beginProcessingActivity();
  // A line sink stands in for a running worker (self-tests).
  if (!engine.worker() && !engine.usesLineSink()) {
    const char* reason = d.recovery.retrying() ? "recovery-retry" : "on-demand";
    d.diag.log(DiagnosticLevel::info, "model", "load", {{"reason", DiagnosticValue::s(reason)}});
    engine.startWorker();
    if (!d.child()) return;  // the start ended the take
    // A start still pending (the last worker is being reclaimed) sends the take when it is ready.
    if (!engine.worker() && !engine.pendingStart()) return workerUnavailable();
  }
  // Armed before the readiness check, so the time the model takes to load counts against the
  // deadline too.
  armDeadline();
  // Nothing is queued here; the take just stays marked as waiting until the "ready" reply sends
  // it.
  if (!engine.workerReady()) {
    d.diag.log(DiagnosticLevel::info, "request", "waiting-for-model", {{"id", DiagnosticValue::s(session_.logID())}});
    d.refresh("Getting ready…", "Takes a few seconds the first time", StatusTone::busy);
    return;
  }
  send();
}

// No worker can be started for the take: keep the recording and end the take
// without an answer; no deadline is armed.
void TakeRequest::workerUnavailable() {
  Dictation& d = session_.controller();
  d.diag.log(DiagnosticLevel::error, "request", "worker-unavailable", {{"id", DiagnosticValue::s(session_.logID())}});
  if (d.recovery.retrying()) {
    // A retry's recording stays where it is.
    d.setChild(false);
    session_.endWithoutAnswer();
    d.refresh("Couldn't try again", "Your recording is still saved", StatusTone::problem);
    return;
  }
  const KeptRecording kept = session_.keepRecording();
  d.setChild(false);
  d.take.setOutcome(TakeOutcome::workerUnavailable);
  // Only the saved hint itself brings the button; after any other hint there is none.
  const bool saved = kept.hint == TakeSession::savedHint;
  const auto action = saved ? std::optional<std::string>("manageFailedAudio") : std::nullopt;
  // A start that failed for a known reason says it, with what became of the recording.
  if (const auto& problem = session_.engine().startProblem()) {
    // Both hints are joined when both exist: "A" and "B" become "A · B".
    d.refresh(problem->headline, kept.hint.empty() ? problem->hint : problem->hint + " · " + kept.hint,
              StatusTone::problem, action);
  } else {
    d.refresh("Couldn't type that", kept.hint.empty() ? "Please try again" : kept.hint, StatusTone::problem, action);
  }
  session_.endWithoutAnswer();
}

// At most one deadline is pending: arming cancels the one before. The wait follows from the length
// of the audio, so 480000 frames at 48000 Hz count as 10 s. An unknown frame count or a rate of 0
// counts as 0 s.
void TakeRequest::armDeadline() {
  if (deadline_) deadline_->cancel();
  const double rate = session_.capture().recordingSampleRate();
  const auto frames = session_.captureFrames();
  const bool retry = session_.controller().recovery.retrying();
  double seconds = frames && rate > 0 ? double(*frames) / rate : 0;
  // A retried recording didn't come from the current capture, so its length is read from its file.
  if (retry && session_.audioURL()) seconds = TranscriptionRequest::audioSeconds(*session_.audioURL());
  const double wait = TranscriptionRequest::deadline(seconds);
  // Copied now, so that the callback can tell whether the take it was armed for is still the
  // current one.
  const TakeId take = session_.controller().take.id();
  std::weak_ptr<bool> alive = alive_;
  deadline_ = platform::RunLoop::main().asyncAfter(wait, [this, alive, take, retry, wait] {
    const auto live = alive.lock();
    Dictation& d = session_.controller();
    if (!live || !*live || d.take.id() != take || !d.child()) return;
    deadline_.reset();
    // A retry that runs out of time sets no outcome, and its recording stays where it is.
    if (retry) {
      d.diag.log(DiagnosticLevel::error, "request", "timeout",
                 {{"id", DiagnosticValue::s(take.logID())},
                  {"waited_s", DiagnosticValue::i(static_cast<std::int64_t>(wait))},
                  {"retry", DiagnosticValue::b(true)}});
      session_.engine().recoverWorker("Retry timed out · original retained");
      return;
    }
    d.diag.log(DiagnosticLevel::error, "request", "timeout",
               {{"id", DiagnosticValue::s(session_.logID())}, {"waited_s", DiagnosticValue::i(std::int64_t(wait))}});
    d.take.setOutcome(TakeOutcome::transcriptionTimeout);
    // When set, this hook takes the place of the recovery below, so whoever sets it has to end the
    // take.
    if (session_.options().deadlinePassed) {
      session_.options().deadlinePassed();
      return;
    }
    session_.engine().recoverWorker("Transcription timed out");
  });
}

// Expects `audioURL` to be set, which `send` checks. On failure `error` holds the reason and
// nothing is returned.
std::optional<std::string> TakeRequest::requestAudioPath(std::string& error) {
  const auto& folder = session_.engine().workerDirectory();
  if (!folder) {
    error = "Local model session unavailable";
    return std::nullopt;
  }
  const fs::path audio = *session_.audioURL();
  // Used where it lies and not noted in `workerAudio_`, so `forget` doesn't delete a file that
  // wasn't copied here.
  if (hasPrefixFolder(audio, *folder)) return audio.string();
  const fs::path destination =
      *folder / ("request-" + session_.controller().take.id().string() + audio.extension().string());
  // The name contains the take's id, so an equal path means this take's copy was already made.
  if (workerAudio_ == destination) return destination.string();
  std::error_code ignored;
  // The copy of an earlier request goes first, and its path is cleared before the copying, so a
  // failed copy leaves no old path behind.
  if (workerAudio_) fs::remove(*workerAudio_, ignored);
  workerAudio_.reset();
  // The worker can write to its folder: the copy never goes through a planted name.
  const auto copied = copyIntoWorkerFolder(audio, destination);
  if (!copied) {
    error = copied.error().message;
    return std::nullopt;
  }
  // Noted only once the copy has succeeded; from then on `forget` removes it.
  workerAudio_ = destination;
  return destination.string();
}

// Id and path are parameters, so a request for something other than the whole take can share the
// same fields.
TranscriptionRequest::Facts TakeRequest::facts(const std::string& id, const std::string& path) const {
  const Dictation& d = session_.controller();
  TranscriptionRequest::Facts facts;
  facts.id = id;
  facts.path = path;
  // The calibration's language comes first, then a test's, then the user's setting.
  const bool calibrating = d.checks.calibrationActive && session_.calibration().available();
  facts.language = calibrating ? session_.calibration().requestLanguage() : d.language();
  if (!calibrating && d.checks.testing && d.services.synthetic.takeLanguage) {
    if (auto language = d.services.synthetic.takeLanguage()) facts.language = *language;
  }
  if (d.paths.supportsMode()) facts.mode = d.scriptMode();
  facts.take.calibrationActive = d.checks.calibrationActive;
  facts.take.testing = d.checks.testing;
  const auto& target = session_.delivery().target();
  // Without a target, or with an empty identifier, the field keeps its default, and `isCodeApp`
  // below gets that.
  if (target && !target->bundleIdentifier.empty()) facts.take.targetBundleID = target->bundleIdentifier;
  facts.take.correctionsURL = d.correctionsURL();
  facts.switches = TextRuleSettings(d.preferences, d.diag).switches();
  const auto& addModelFields = d.services.models.addModelFields;
  // A calibration request goes without the model's extra fields.
  if (addModelFields && !facts.take.calibrationActive) {
    addModelFields(facts.modelFields, isCodeApp(facts.take.targetBundleID), session_.hold().clarifying());
  }
  return facts;
}

// Adds what belongs to the whole-file request: the long flag, the audio length and the retry flag.
// The length reads through `audioURL`, so it must be set.
platform::Json TakeRequest::build(const std::string& path) const {
  const Dictation& d = session_.controller();
  TranscriptionRequest::Facts facts = this->facts(d.take.id().string(), path);
  facts.longDictation = session_.longDictation();
  // Only a plain take can be long; the file is read only then.
  if (!facts.take.calibrationActive && !facts.take.testing && !facts.longDictation) {
    facts.audioSeconds = TranscriptionRequest::audioSeconds(*session_.audioURL());
  }
  facts.retry = d.recovery.retrying();
  return TranscriptionRequest::build(facts);
}

// For a piece sent by another route: a later `send` for this take then does nothing, and `forget`
// removes the file.
void TakeRequest::markSubmitted(const std::filesystem::path& file) {
  submitted_ = session_.controller().take.id();
  workerAudio_ = file;
}

void TakeRequest::refuseUnvalidated() {
  Dictation& d = session_.controller();
  d.diag.log(DiagnosticLevel::warn, "request", "submit-refused",
             {{"id", DiagnosticValue::s(session_.logID())}, {"reason", DiagnosticValue::s("audio-not-validated")}});
  d.setChild(false);
  // Read before the clean-up, so nothing done there can change the answer.
  const bool clarifying = session_.hold().clarifying();
  session_.cleanup();
  session_.endProcessing();
  d.take.setOutcome(TakeOutcome::captureFormatFailed);
  d.refresh("Couldn't read your recording", "Please record again", StatusTone::problem);
  // Last, so that the held text is typed after the failure has been recorded and shown.
  if (clarifying) session_.hold().release();
}

// May be called more than once for a take, from `begin` and from a "ready" reply; the first check
// makes later calls harmless once it is submitted.
void TakeRequest::send() {
  Dictation& d = session_.controller();
  EngineWorker& engine = session_.engine();
  if (submitted_ == d.take.id()) return;
  // Not an error: the call ends silently, and a waiting take is sent by the next "ready" reply.
  if (!engine.workerReady() || !d.child() || !session_.audioURL()) return;
  if (!session_.audioValidated()) return refuseUnvalidated();
  // While a run exists, the whole-file path below isn't used and no copy of the audio is made
  // here.
  if (session_.progressive().run()) return session_.progressive().sendFinalPiece();
  std::string error;
  const auto path = requestAudioPath(error);
  if (!path) return submitFailed(error);
  const platform::Json request = build(*path);
  if (!engine.canWriteLines()) return submitFailed(TakeRequest::connectionClosed);
  // Marked before the write, so a "ready" reply after a failed write can't send the same take
  // again.
  submitted_ = d.take.id();
  if (!engine.writeWorkerLine(request)) return submitFailed(TakeRequest::connectionClosed);
  logSubmit(request);
  d.refresh("Working on it…", "", StatusTone::busy);
}

// The flags are read back from the finished request, so the log shows what was sent. `language`
// must be present as text; a missing `mode` is logged as "default".
void TakeRequest::logSubmit(const platform::Json& request) const {
  const Dictation& d = session_.controller();
  const double rate = session_.capture().recordingSampleRate();
  const auto frames = session_.captureFrames();
  const double waited = std::chrono::duration<double>(session_.now() - d.take.transcriptionStarted()).count();
  DiagnosticFields fields = {
      {"id", DiagnosticValue::s(session_.logID())},
      {"language", DiagnosticValue::s(DiagnosticsLog::identifier(request["language"].get<std::string>()))},
      {"mode", DiagnosticValue::s(request.contains("mode") ? request["mode"].get<std::string>() : "default")},
      {"long", DiagnosticValue::b(request.contains("long"))},
      {"retry", DiagnosticValue::b(d.recovery.retrying())},
      {"force_decode", DiagnosticValue::b(request.contains("force_decode"))},
      {"calibration", DiagnosticValue::b(d.checks.calibrationActive)},
      {"code_app", DiagnosticValue::b(request.contains("code_app"))},
      {"wait_s", DiagnosticValue::d(waited)}};
  if (frames && rate > 0) fields.push_back({"audio_s", DiagnosticValue::d(double(*frames) / rate)});
  d.diag.log(DiagnosticLevel::info, "request", "submit", fields);
}

// The child flag is left set, as the recovery ends the take. The error text may contain a path, so
// it is redacted for the log.
void TakeRequest::submitFailed(const std::string& error) {
  Dictation& d = session_.controller();
  d.diag.log(DiagnosticLevel::error, "request", "submit-failed",
             {{"id", DiagnosticValue::s(session_.logID())},
              {"error", DiagnosticValue::s(DiagnosticsLog::redact(error))}});
  d.take.setOutcome(TakeOutcome::workerWriteFailed);
  // The recovery keeps the recording, ends the take and, through the take's
  // clean-up hook, types a result held for "say it again".
  session_.engine().recoverWorker("Local model connection failed");
}

// Can be called repeatedly; a second call finds nothing to do. `submitted_` stays, so the same
// take still can't be sent again.
void TakeRequest::forget() {
  if (deadline_) {
    deadline_->cancel();
    deadline_.reset();
  }
  if (!workerAudio_) return;
  std::error_code ignored;
  // The file may be gone already, so a failed removal is ignored.
  fs::remove(*workerAudio_, ignored);
  workerAudio_.reset();
}

}  // namespace tavrin
