#include "controller/take_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "capture/pcm16_wav.h"
#include "capture/recovery_store.h"
#include "foundation/private_local_file.h"
#include "foundation/safe_file.h"
#include "platform/system_words.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/workspace.h"
#include "controller/optional_action.h"
#include "platform/run_loop.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

fs::path standardized(const fs::path& path) { return path.lexically_normal(); }

// What a take stopped by a full disk says after its headline.
std::string diskFullHint(const std::string& kept) {
  return std::string(CaptureController::diskFull) + " · " + (kept.empty() ? "Free up space, then try again" : kept);
}

}  // namespace

TakeSession::TakeSession(Parts parts, Options options)
    : d_(parts.controller),
      capture_(parts.capture),
      engine_(parts.engine),
      failed_(parts.failed),
      delivery_(parts.delivery),
      options_(std::move(options)),
      hold_(parts.controller.diag, [this](const AskAgainHold::Held& held) { replies_.typeReleased(held); }),
      request_(*this),
      progressive_(*this),
      replies_(*this) {}

TakeSession::~TakeSession() = default;

void TakeSession::install() {
  d_.services.take.toggle = [this] { toggle(); };
  d_.services.take.cancel = [this] { cancel(); };
  EngineWorker::TakeHooks engineHooks;
  engineHooks.workerMessage = [this](const platform::Json& reply) { workerMessage(reply); };
  engineHooks.preserveFailedAudio = [this] { return keepRecording(); };
  // A worker recovery ends the take; a clarification in flight types the held result.
  engineHooks.cleanup = [this] { endWithoutAnswer(); };
  engine_.setTakeHooks(std::move(engineHooks));
  auto& hooks = capture_.hooks();
  hooks.stopTake = [this] { stop(); };
  hooks.interruptSession = [this](const std::string& reason) { interrupted(reason); };
  hooks.cancelTake = [this] { cancel(); };
  hooks.preserveFailedAudio = [this] { return keepRecording(); };
  hooks.recordingRoomRanOut = [this] { return moveRecordingToRoom(); };
  hooks.progressiveTick = [this] { progressive_.tick(); };
}

void TakeSession::holdForAsk(const std::string& text, const std::vector<std::string>& words,
                             std::optional<fs::path> folder) {
  d_.take.setOutcome(TakeOutcome::asking);
  hold_.hold(text, words, std::move(folder));
  d_.refresh("Say it again", "Or wait to type it as understood", StatusTone::ready);
}

void TakeSession::keepHeldResult() { replies_.keepHeldAtQuit(); }

bool TakeSession::askAgainEnabled() const { return d_.preferences.boolOr("askAgainEnabled", true); }

bool TakeSession::supportsLongDictation() const {
  return d_.paths.supportsMode() && !d_.paths.supportsLegacyProfiles();
}

bool TakeSession::longDictation() const {
  return supportsLongDictation() && capture_.recordingLimit() != RecordingLimit::thirtySeconds;
}

bool TakeSession::sessionCaptureAvailable() const {
  return !d_.lifecycle.systemSuspended && !engine_.memoryPressureActive();
}

// ---- Presses ----

void TakeSession::rejectActivation(const std::string& headline, const std::string& hint,
                                   const std::optional<std::string>& action) {
  // Codes are keyed by the written headline; the user reads it in the platform's words.
  const std::string shown = platform::SystemWords::say(headline);
  d_.recordDiagnostic(LocalDiagnostic::activationRejected, now(), shown);
  d_.take.setOutcome(TakeOutcome::activationRejected);
  const auto& codes = rejectionCodes();
  const auto code = codes.find(headline);
  d_.diag.log(DiagnosticLevel::info, "shortcut", "reject",
              {{"reason", DiagnosticValue::s(code == codes.end() ? "other" : code->second)}});
  if (d_.services.indicator.forgetAttention) d_.services.indicator.forgetAttention();
  d_.refresh(shown, hint, StatusTone::problem, action);
}

void TakeSession::toggle() {
  mainThread_.check("TakeSession");
  const std::string source = d_.take.consumeActivationSource();
  if (options_.recorderBusy && options_.recorderBusy()) return;
  if (d_.isPreview()) return;
  const bool preview = options_.previewRunning && options_.previewRunning();
  const bool microphoneTest = options_.microphoneTestActive && options_.microphoneTestActive();
  if (preview || microphoneTest) {
    d_.diag.log(DiagnosticLevel::info, "shortcut", "reject",
                {{"source", DiagnosticValue::s(source)},
                 {"reason", DiagnosticValue::s(preview ? "preview-running" : "microphone-test-active")}});
    return;
  }
  d_.diag.log(DiagnosticLevel::info, "shortcut", "press",
              {{"id", DiagnosticValue::s(logID())},
               {"source", DiagnosticValue::s(source)},
               {"recording", DiagnosticValue::b(d_.recording())},
               {"busy", DiagnosticValue::b(d_.child())}});
  if (settingsPressRefused()) return;
  if (d_.recording()) {
    stop();
    return;
  }
  if (refuseStart()) return;
  startTake();
}

// A press while the settings window is key and its practice field does not
// take dictation opens the Try page first; without an engine it is refused.
bool TakeSession::settingsPressRefused() {
  const auto& windows = d_.services.windows;
  const auto holds = [](const std::function<bool()>& fact) { return fact && fact(); };
  if (d_.recording() || !holds(windows.settingsKey) || holds(windows.settingsTryAcceptsPractice)) return false;
  if (!d_.paths.engineInstalled()) {
    const auto& r = refusal::engineNotSetUp;
    rejectActivation(r.headline, r.hint, r.action ? std::optional<std::string>(r.action) : std::nullopt);
    return true;
  }
  if (windows.openTryPageForPress) windows.openTryPageForPress();
  return false;
}

TextDelivery::Practice TakeSession::practiceTarget() const {
  if (d_.checks.calibrationArmed) return TextDelivery::Practice::none;
  const auto& windows = d_.services.windows;
  if (windows.settingsTryAcceptsPractice && windows.settingsTryAcceptsPractice()) return TextDelivery::Practice::settings;
  if (windows.setupAcceptsPractice && windows.setupAcceptsPractice()) return TextDelivery::Practice::setup;
  return TextDelivery::Practice::none;
}

// The start checks in their fixed order; true when one refused the press.
bool TakeSession::refuseStart() {
  const auto refuse = [this](const ActivationRefusal& r) {
    rejectActivation(r.headline, r.hint, r.action ? std::optional<std::string>(r.action) : std::nullopt);
    return true;
  };
  if (!d_.paths.engineInstalled()) return refuse(refusal::engineNotSetUp);
  if (d_.lifecycle.systemSuspended || engine_.memoryPressureActive()) return refuse(refusal::memory);
  if (d_.child()) return refuse(refusal::busy);
  if (platform::MicrophonePermission::shared().status() != platform::MicrophoneAuthorization::authorized) {
    refuse(refusal::microphone);
    d_.askForMissingPermissions();
    return true;
  }
  if (!platform::AccessibilityTrust::shared().isProcessTrusted()) {
    refuse(refusal::accessibility);
    d_.askForMissingPermissions();
    return true;
  }
  // A practice take goes into its field and needs no other application in front.
  const auto practice = practiceTarget();
  // Where nothing can name the front application (Wayland), it is unknown, not absent.
  auto inFront = delivery_.front();
  delivery_.prepare(std::move(inFront.app), practice, inFront.kind);
  const auto& target = delivery_.target();
  const bool needsTarget = !d_.checks.calibrationArmed && practice == TextDelivery::Practice::none &&
                           delivery_.targetKind() == TextDelivery::Target::named;
  if (needsTarget && (!target || target->pid == static_cast<int>(::getpid()))) {
    rejectActivation(refusal::noTarget.headline, "Then " + d_.keyPhraseLower() + " again",
                     std::nullopt);
    return true;
  }
  return false;
}

void TakeSession::startTake() {
  // The last result's text goes first, under its own take: this take must not
  // find it half delivered.
  delivery_.deliverPendingNow();
  // The last result's history entry is on disk before this take begins.
  delivery_.settleAfterPaste();
  // A press while a result waits for "say it again" records its clarification.
  hold_.takeStarts();
  d_.take.renew();
  writingFailed_ = false;
  captureError_.reset();
  captureFrames_.reset();
  audioValidated_ = false;
  d_.take.setOutcome(TakeOutcome::recording);
  if (d_.services.indicator.takeStarting) d_.services.indicator.takeStarting();
  d_.checks.calibrationActive = d_.checks.calibrationArmed;
  d_.checks.calibrationArmed = false;
  if (d_.checks.calibrationActive) calibration_.begin(d_.language());

  const bool longTake = longDictation() && !d_.checks.calibrationActive && !d_.checks.testing;
  startWorkerForTake(longTake);
  progressive_.begin(longTake);

  InputResolution resolution;
  try {
    const fs::path folder = longTake ? openLongTakeFolderWithRoom() : temporaryTakeFolder();
    if (!longTake) openTakeFolder(folder);
    resolution = capture_.startTakeCapture(folder, d_.take.id(), longTake);
    audioURL_ = capture_.audioURL();
    if (audioURL_ && capture_.hasWriter() && ::chmod(audioURL_->c_str(), 0600) != 0) {
      throw Dictation::failure("Couldn't protect the recording");
    }
  } catch (const std::exception& error) {
    startFailed(errorOf(error));
    return;
  }

  const auto& target = delivery_.target();
  d_.diag.log(DiagnosticLevel::info, "recording", "start",
              {{"device", DiagnosticValue::s(DiagnosticsLog::deviceLabel(capture_.recordingDeviceName().value_or("")))},
               {"id", DiagnosticValue::s(logID())},
               {"sample_rate", DiagnosticValue::d(capture_.recordingSampleRate())},
               {"channels", DiagnosticValue::i(capture_.tapChannels())},
               {"limit_s", DiagnosticValue::i(capture_.captureLimit())},
               {"calibration", DiagnosticValue::b(d_.checks.calibrationActive)},
               {"pause_media", DiagnosticValue::b(d_.pauseMediaEnabled())},
               {"target", DiagnosticValue::s(target && !target->bundleIdentifier.empty() ? target->bundleIdentifier
                                             : delivery_.targetKind() == TextDelivery::Target::unknown ? "unknown"
                                                                                                       : "none")},
               {"model_ready", DiagnosticValue::b(engine_.workerReady())},
               {"input_source", DiagnosticValue::s(resolution.uid.empty()
                                                       ? "default"
                                                       : InputResolution::rawValue(resolution.source))},
               {"chosen_missing", DiagnosticValue::b(resolution.chosenMissing)}});
  capture_.logAvoidedInput(resolution);
  const std::string phrase = d_.keyPhrase();
  if (d_.checks.calibrationActive) {
    d_.refresh("Recording calibration sample…", phrase + " to stop · up to 30 s", StatusTone::busy);
  } else {
    const std::string limit = longTake ? RecordingLimits::title(capture_.recordingLimit())
                                       : std::to_string(capture_.captureLimit()) + " s";
    d_.refresh("Listening…", phrase + " to stop and type · up to " + limit, StatusTone::busy);
  }
}

void TakeSession::startWorkerForTake(bool longTake) {
  engine_.takeStarted();
  if (engine_.worker() || engine_.usesLineSink()) return;
  const bool warm = d_.memoryPolicy() == MemoryPolicy::warm;
  if (!warm && !longTake) return;
  d_.diag.log(DiagnosticLevel::info, "model", "load",
              {{"reason", DiagnosticValue::s(warm ? "warm-reload" : "long-dictation")}});
  engine_.startWorker();
}

fs::path TakeSession::temporaryTakeFolder() const {
  const fs::path root = options_.temporaryRoot ? *options_.temporaryRoot : fs::temp_directory_path();
  return root / ("vemo-recording-" + platform::Uuid::random().string());
}

// A recovery store that takes no folder (a full disk, say) does not stop the
// take: it records where an ordinary take does, which the next launch also
// adopts after a crash.
fs::path TakeSession::openLongTakeFolderWithRoom() {
  try {
    return openLongTakeFolder();
  } catch (const std::exception& error) {
    d_.diag.log(DiagnosticLevel::warn, "recording", "store-unavailable",
                {{"id", DiagnosticValue::s(logID())},
                 {"error", DiagnosticValue::s(DiagnosticsLog::redact(errorOf(error).message))}});
    if (const auto made = std::exchange(folder_, std::nullopt)) {
      std::error_code ignored;
      fs::remove_all(*made, ignored);
    }
  }
  const fs::path folder = temporaryTakeFolder();
  openTakeFolder(folder);
  return folder;
}

// The disk under a long take in the recovery store has no room left: the
// recording moves to the temporary folder and the take goes on there. A take
// already there has nowhere better to go.
bool TakeSession::moveRecordingToRoom() {
  if (!folder_ || standardized(folder_->parent_path()) != standardized(failed_.root())) return false;
  const fs::path from = *folder_;
  const fs::path to = temporaryTakeFolder();
  std::error_code error;
  if (!fs::create_directory(to, error) || error) return false;
  fs::permissions(to, fs::perms::owner_all, error);
  const auto moved = capture_.moveRecording(to);
  d_.diag.log(moved ? DiagnosticLevel::warn : DiagnosticLevel::error, "recording", "moved",
              {{"id", DiagnosticValue::s(logID())},
               {"reason", DiagnosticValue::s("disk-full")},
               {"to", DiagnosticValue::s("temporary")},
               {"result", DiagnosticValue::s(moved ? "ok" : "failed")}});
  if (!moved) {
    fs::remove_all(to, error);
    return false;
  }
  folder_ = to;
  audioURL_ = capture_.audioURL();
  // The copy in the store would be adopted as a second recording; it also frees the disk.
  fs::remove_all(from, error);
  return true;
}

// A long take records into the recovery store, marked as a capture in
// progress from before the first audio byte, so a crash never loses it.
fs::path TakeSession::openLongTakeFolder() {
  const fs::path root = failed_.root();
  if (const int error = safe_file::makeFolders(root, 0700); error != 0) {
    throw Dictation::failure("Couldn't create the recovery folder: " + std::generic_category().message(error));
  }
  const fs::path folder = root / platform::Uuid::random().string();
  openTakeFolder(folder);
  PrivateLocalFile::write(R"({"version":1})", folder / longCaptureMarkerName);
  return folder;
}

// The take's private folder; the take owns it from here on, even when opening fails.
void TakeSession::openTakeFolder(const fs::path& folder) {
  folder_ = folder;
  std::error_code error;
  if (!fs::create_directory(folder, error) || error) {
    const std::string text = "Couldn't create the recording folder: " + error.message();
    // The system's reason stays readable: a full disk is said as such.
    if (error) throw DomainError(kPosixErrorDomain, error.value(), text);
    throw Dictation::failure(text);
  }
  fs::permissions(folder, fs::perms::owner_all, error);
}

void TakeSession::startFailed(const platform::Error& error) {
  d_.diag.log(DiagnosticLevel::error, "recording", "start-failed",
              {{"id", DiagnosticValue::s(logID())},
               {"error", DiagnosticValue::s(DiagnosticsLog::redact(error.message))}});
  d_.recordDiagnostic(LocalDiagnostic::captureFailed, now());
  const bool clarifying = hold_.clarifying();
  cleanup();
  progressive_.begin(false);
  d_.checks.calibrationActive = false;
  // The outcome lets the indicator show the failure the status line names.
  d_.take.setOutcome(TakeOutcome::captureFailed);
  // No input at all, no sound server, or a full disk, is said as such:
  // checking "your microphone" helps nobody then.
  std::string hint = "Check your microphone, then try again";
  if (error.message == CaptureController::noMicrophone || error.message == CaptureController::noSoundServer) {
    hint = error.message;
  }
  if (isDiskFull(error)) hint = diskFullHint(failed_hint::none);
  // It stands until a take starts or a microphone comes: a worker that gets
  // ready meanwhile must not hide it behind "Ready".
  d_.holdProblem(ProblemHolder::lastTake, StatusBase{Dictation::startFailedHeadline, hint, StatusTone::problem});
  if (clarifying) hold_.release();
}

// ---- Stop ----

void TakeSession::stopAudio(StopCue cue) {
  const bool wasRecording = d_.recording();
  const double t0 = d_.clock().now();
  const bool hadWriter = capture_.hasWriter();
  if (wasRecording || capture_.hasActiveUnits()) {
    FinishedCapture finished = capture_.finishTakeCapture();
    if (hadWriter) {
      captureFrames_ = finished.frames;
      waitingWriter_ = std::move(finished.waitingForRoom);
      if (finished.error) {
        captureError_ = finished.error;
        writingFailed_ = true;
      }
    }
    if (finished.writingFailed) writingFailed_ = true;
  }
  capture_.endTakeInput();
  if (wasRecording) d_.setRecording(false);
  if (cue == StopCue::play) playStopCueLater();
  if (hadWriter) lastCaptureFinalizationSeconds_ = d_.clock().now() - t0;
  const float peak = capture_.resetMeter();
  if (!hadWriter || !wasRecording) return;
  d_.diag.log(captureError_ ? DiagnosticLevel::warn : DiagnosticLevel::info, "recording", "stop",
              {{"id", DiagnosticValue::s(logID())},
               {"duration_s", DiagnosticValue::d(t0 - capture_.recordingStartedAt())},
               {"frames", DiagnosticValue::i(captureFrames_.value_or(0))},
               {"sample_rate", DiagnosticValue::d(capture_.recordingSampleRate())},
               {"channels", DiagnosticValue::i(capture_.tapChannels())},
               {"peak", DiagnosticValue::d(peak)},
               {"finalize_s", DiagnosticValue::d(lastCaptureFinalizationSeconds_)},
               {"write_error", DiagnosticValue::b(captureError_.has_value())}});
}

// One main-queue turn later, so a take started in between keeps the stop cue quiet.
void TakeSession::playStopCueLater() {
  const TakeId take = d_.take.id();
  std::weak_ptr<bool> alive = alive_;
  platform::RunLoop::main().async([this, alive, take] {
    if (!alive.lock() || d_.take.id() != take || d_.recording()) return;
    if (d_.services.indicator.takeStopped) d_.services.indicator.takeStopped();
  });
}

// Checks the finished recording; the error's sentence, or empty with `frames` set.
std::string TakeSession::validateRecording(std::int64_t& frames) const {
  if (captureError_) return captureError_->message;
  if (writingFailed_) return "Microphone write failed";
  const auto validated = validateCapturedAudio(*audioURL_, captureFrames_);
  if (!validated) return validated.error().message;
  frames = *validated;
  return "";
}

void TakeSession::stop() {
  mainThread_.check("TakeSession");
  stopAudio(StopCue::play);
  d_.take.setOutcome(TakeOutcome::transcribing);
  d_.take.markTranscriptionStarted(now());
  if (!audioURL_) {
    const bool clarifying = hold_.clarifying();
    cleanup();
    if (clarifying) hold_.release();
    return;
  }
  std::int64_t frames = 0;
  const std::string failure = validateRecording(frames);
  if (!failure.empty()) return recordingFailed(failure);
  const double rate = capture_.recordingSampleRate();
  d_.diag.log(frames > 0 ? DiagnosticLevel::info : DiagnosticLevel::warn, "capture", "validate",
              {{"id", DiagnosticValue::s(logID())},
               {"result", DiagnosticValue::s(frames > 0 ? "ok" : "empty")},
               {"frames", DiagnosticValue::i(frames)},
               {"audio_s", DiagnosticValue::d(rate > 0 ? double(frames) / rate : 0.0)}});
  if (frames < 1) {
    const bool clarifying = hold_.clarifying();
    cleanup();
    endProcessing();
    d_.checks.calibrationActive = false;
    d_.take.setOutcome(TakeOutcome::noSpeech);
    d_.refresh("Didn't hear anything", d_.keyPhrase() + " to try again", StatusTone::ready);
    if (clarifying) hold_.release();
    return;
  }
  audioValidated_ = true;
  if (d_.checks.calibrationActive && !calibration_.retain()) return;
  request_.begin();
}

void TakeSession::recordingFailed(const std::string& failure) {
  d_.diag.log(DiagnosticLevel::warn, "capture", "validate",
              {{"id", DiagnosticValue::s(logID())},
               {"result", DiagnosticValue::s("failed")},
               {"error", DiagnosticValue::s(DiagnosticsLog::redact(failure))}});
  const bool diskFull = captureError_ && isDiskFull(*captureError_);
  const KeptRecording kept = keepRecording();
  const bool clarifying = hold_.clarifying();
  cleanup();
  endProcessing();
  d_.checks.calibrationActive = false;
  d_.take.setOutcome(TakeOutcome::captureFormatFailed);
  std::string hint = kept.hint.empty() ? "Please try again" : kept.hint;
  if (diskFull) hint = diskFullHint(kept.hint);
  d_.refresh("Couldn't record that", hint, StatusTone::problem, actionIf(kept.saved, "manageFailedAudio"));
  if (clarifying) hold_.release();
}

void TakeSession::roomWaitEnded(const FailedTake& take, bool whole) {
  std::error_code ignored;
  if (!whole) {
    // Only a marked folder in the store is found again, by the next launch.
    const bool inStore = take.directory && standardized(take.directory->parent_path()) == standardized(failed_.root());
    if (take.directory && !inStore) fs::remove_all(*take.directory, ignored);
    return;
  }
  const KeptRecording kept = failed_.preserveFailedAudio(take);
  const auto& session = d_.recovery.sessionFailedAudio();
  const bool sessionKept =
      session && take.directory && standardized(session->parent_path()) == standardized(*take.directory);
  if (take.directory && !kept.folderTaken && !sessionKept) fs::remove_all(*take.directory, ignored);
  // Said only while the status line still tells of the wait.
  const bool shown = !d_.recording() && !roomWaitHint_.empty() && d_.statusLine.hint.ends_with(roomWaitHint_);
  if (!roomWait_.waiting()) d_.clearProblem(ProblemHolder::diskRoom);
  if (!shown) return;
  d_.refresh("Couldn't record that", kept.hint.empty() ? "Please try again" : kept.hint, StatusTone::problem,
             actionIf(kept.saved, "manageFailedAudio"));
}

// ---- Cancel and the endings ----

void TakeSession::cancel() {
  mainThread_.check("TakeSession");
  const bool retrying = d_.recovery.retrying();
  const bool busy = d_.child();
  if (d_.recording() || busy) {
    d_.diag.log(DiagnosticLevel::info, "session", "cancel",
                {{"id", DiagnosticValue::s(logID())},
                 {"recording", DiagnosticValue::b(d_.recording())},
                 {"busy", DiagnosticValue::b(busy)},
                 {"retry", DiagnosticValue::b(retrying)}});
  }
  hold_.drop();
  d_.checks.calibrationArmed = false;
  if (d_.checks.calibrationActive) calibration_.cancelled();
  d_.checks.calibrationActive = false;
  // Withdrawn while the take id still names the pieces.
  progressive_.discard();
  d_.take.renew();
  if (busy) {
    engine_.saveWorkerError();
    engine_.shutdownWorker();
    d_.setChild(false);
  }
  cleanup();
  endProcessing();
  d_.take.setOutcome(TakeOutcome::cancelled);
  d_.refresh("Cancelled", retrying ? "Your recording is still saved" : "Nothing was typed", StatusTone::ready);
}

void TakeSession::interrupted(const std::string& reason) {
  mainThread_.check("TakeSession");
  hold_.drop();
  if (d_.lifecycle.terminating || d_.isPreview()) return;
  if (options_.stopMicrophoneTest) options_.stopMicrophoneTest();
  const bool recording = d_.recording();
  const bool busy = d_.child();
  d_.diag.log(recording || busy ? DiagnosticLevel::warn : DiagnosticLevel::info, "session", "interrupted",
              {{"id", DiagnosticValue::s(logID())},
               {"reason", DiagnosticValue::s(reason)},
               {"recording", DiagnosticValue::b(recording)},
               {"busy", DiagnosticValue::b(busy)}});
  KeptRecording kept;
  if (recording || busy) {
    d_.recordDiagnostic(LocalDiagnostic::sessionInterrupted, now());
    kept = keepRecording();
  }
  d_.take.renew();
  d_.setChild(false);
  cleanup();
  d_.checks.calibrationActive = false;
  calibration_.interrupted();
  failed_.setCalibrationFolder(std::nullopt);
  engine_.shutdownWorker();
  endProcessing();
  d_.take.setOutcome(TakeOutcome::sessionInterrupted);
  if (!kept.hint.empty()) {
    d_.refresh(reason, kept.hint, StatusTone::problem, actionIf(kept.saved, "manageFailedAudio"));
  } else {
    d_.refresh(reason, "Recording stopped · start again when ready", StatusTone::problem);
  }
}

void TakeSession::cleanup() {
  mainThread_.check("TakeSession");
  stopAudio();
  // A cancelled take's samples that waited for room go with it.
  waitingWriter_.reset();
  request_.forget();
  if (const auto folder = releaseFolder()) {
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
  }
  audioURL_.reset();
  audioValidated_ = false;
  progressive_.end();
  d_.recovery.endRetry();
}

std::optional<fs::path> TakeSession::releaseFolder() {
  if (!folder_) return std::nullopt;
  const fs::path folder = standardized(*folder_);
  folder_.reset();
  // A recording kept for this session, or the emergency recovery folder, stays.
  const auto& session = d_.recovery.sessionFailedAudio();
  if (session && standardized(session->parent_path()) == folder) return std::nullopt;
  const auto emergency = emergencyRecoveryFolder(d_.preferences);
  if (emergency && standardized(*emergency) == folder) return std::nullopt;
  return folder;
}

void TakeSession::endWithoutAnswer() {
  const bool clarifying = hold_.clarifying();
  cleanup();
  endProcessing();
  if (clarifying) hold_.release();
}

void TakeSession::endProcessing() {
  engine_.endProcessingActivity();
  if (d_.services.synthetic.processingEnded) d_.services.synthetic.processingEnded();
}

KeptRecording TakeSession::keepRecording() {
  mainThread_.check("TakeSession");
  stopAudio();
  if (waitingWriter_) {
    // No disk had room for the end of the take: it stays in memory until one
    // does, and the hint says how much is only there.
    const std::int64_t waiting = waitingWriter_->waitingFrames();
    roomWait_.wait(std::move(waitingWriter_), FailedTake{audioURL_, folder_, std::nullopt, logID()});
    waitingWriter_.reset();
    folder_.reset();
    roomWaitHint_ = RecordingRoomWait::waitingHint(waiting);
    // Until the disk takes it, the idle line keeps saying so.
    d_.holdProblem(ProblemHolder::diskRoom,
                   StatusBase{CaptureController::diskFull, roomWaitHint_, StatusTone::problem, std::nullopt});
    return KeptRecording{roomWaitHint_, false, true};
  }
  const FailedTake take{audioURL_, folder_, captureFrames_, logID()};
  KeptRecording kept = failed_.preserveFailedAudio(take);
  // The store took the folder over: it must survive the clean-up.
  if (kept.folderTaken) folder_.reset();
  return kept;
}

}  // namespace tavrin
