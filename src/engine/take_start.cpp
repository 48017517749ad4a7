// Presses: the start checks in their fixed order, the refusals, and the start
// of a take.
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "engine/take_session.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/workspace.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace refusal {
const ActivationRefusal engineNotSetUp{"Finish setting up Tavrin", "Click here to open setup", "showSetup",
                                       "engine-not-set-up"};
const ActivationRefusal memory{"Your Mac is low on memory", "Close a few apps, then try again", nullptr,
                               "sleep-or-critical-memory"};
const ActivationRefusal busy{"Still working on your last recording", "Wait a moment, or cancel it from the menu",
                             nullptr, "busy-processing"};
const ActivationRefusal microphone{"Tavrin can't hear you yet", "Click here to allow the microphone", "permissions",
                                   "microphone-permission"};
const ActivationRefusal accessibility{"Tavrin can't type yet", "Click here to allow typing", "permissions",
                                      "accessibility-permission"};
const ActivationRefusal noTarget{"Click where you want to type first", "", nullptr, "no-target-app"};
}  // namespace refusal

// The map is built on the first call and then shared. It is keyed by headline because
// rejectActivation() receives only texts, not the ActivationRefusal. Both sides read the same
// constants, so rewording a headline keeps its code, but two refusals with equal headlines would
// share the first one's code.
const std::map<std::string, std::string>& rejectionCodes() {
  static const std::map<std::string, std::string> codes = [] {
    std::map<std::string, std::string> map;
    for (const auto* entry : {&refusal::engineNotSetUp, &refusal::memory, &refusal::busy, &refusal::microphone,
                              &refusal::accessibility, &refusal::noTarget}) {
      map.emplace(entry->headline, entry->code);
    }
    return map;
  }();
  return codes;
}

TakeSession::TakeSession(Dictation& dictation, CaptureController& capture, EngineWorker& engine,
                         FailedRecordings& failed, TextDelivery& delivery)
    : d_(dictation), capture_(capture), engine_(engine), failed_(failed), delivery_(delivery) {}

// The flag is held through a shared pointer, so a copy taken elsewhere can still be read, as
// false, once the session is gone. Both timers are cancelled so that neither is left pending.
TakeSession::~TakeSession() {
  *alive_ = false;
  if (askTimer) askTimer->cancel();
  if (deadline_) deadline_->cancel();
}

std::string TakeSession::logID() const { return takeLogID(d_.take.generation); }

platform::WallTime TakeSession::now() const { return d_.clock().wallNow(); }

// Reports a refused press without touching the take id or the held result: it changes the last
// outcome, the log and the status text.
void TakeSession::rejectActivation(const std::string& headline, const std::string& hint,
                                   const std::optional<std::string>& action) {
  d_.recordDiagnostic(LocalDiagnostic::activationRejected, now(), headline);
  d_.take.lastOutcome = "activation-rejected";
  const auto& codes = rejectionCodes();
  const auto code = codes.find(headline);
  d_.diag.log(DiagnosticLevel::info, "shortcut", "reject",
              {{"reason", DiagnosticValue::s(code == codes.end() ? "other" : code->second)}});
  d_.refresh(headline, hint, StatusTone::problem, action);
}

// A press either stops the running recording or walks through the start checks, where the first
// failure decides the message. The recording test comes before the checks, so a take can still be
// stopped after memory has run low or a permission was withdrawn.
void TakeSession::toggle() {
  // The source is read and put back to "menu" ahead of the early returns, so a label set for one
  // press is used up even when that press is ignored.
  const std::string source = d_.take.activationSource;
  d_.take.activationSource = "menu";
  if (recorderBusy && recorderBusy()) return;
  if (d_.isPreview()) return;
  const bool preview = previewRunning && previewRunning();
  // Logged as a rejection, but the status text stays as it is, unlike the refusals below.
  if (preview || capture_.microphoneTestActive()) {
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
  if (d_.recording()) {
    stop();
    return;
  }
  const auto refuse = [this](const ActivationRefusal& r) {
    // The test for nullptr is needed because a std::string must not be made from a null pointer.
    rejectActivation(r.headline, r.hint, r.action ? std::optional<std::string>(r.action) : std::nullopt);
  };
  // The order fixes which message wins: with no engine installed and no microphone permission, the
  // user sees only the setup message.
  if (!d_.paths.engineInstalled()) return refuse(refusal::engineNotSetUp);
  if (d_.lifecycle.systemSuspended || engine_.memoryPressureActive) return refuse(refusal::memory);
  // A running recording has already been handled above, so a set child here means an earlier take
  // is still being worked on.
  if (d_.child()) return refuse(refusal::busy);
  if (platform::MicrophonePermission::shared().status() != platform::MicrophoneAuthorization::authorized) {
    refuse(refusal::microphone);
    d_.askForMissingPermissions();
    return;
  }
  if (!platform::AccessibilityTrust::shared().isProcessTrusted()) {
    refuse(refusal::accessibility);
    d_.askForMissingPermissions();
    return;
  }
  // Taken at the press, before the checks below and the start, so it names the app that was in
  // front at that moment.
  delivery_.target = platform::Workspace::shared().frontmostApplication();
  const bool calibration = d_.checks.calibrationArmed;
  // No practice field exists in this build: a take always needs a target.
  delivery_.practiceInSettings = false;
  delivery_.practiceDictation = false;
  // An armed calibration sample may start with no app in front, or with this one. Other presses
  // need a frontmost app whose pid differs from our own.
  if (!calibration && (!delivery_.target || delivery_.target->pid == static_cast<int>(::getpid()))) {
    // Calls rejectActivation() directly because the hint carries the current shortcut. The
    // headline is still the constant, so the log shows "no-target-app".
    rejectActivation(refusal::noTarget.headline, "Then " + d_.primaryShortcut().tapPhraseLower() + " again",
                     std::nullopt);
    return;
  }
  startTake();
}

// Settles the ask-again hold, gives the take its id and clears the last take's results, sees to
// the worker, and only then opens the capture. The id must come first, since the failure path logs
// it too.
void TakeSession::startTake() {
  // A press while a result waits for "say it again" records its clarification.
  if (heldAsk && askTimer) {
    // The timer is stopped before recording so the hold can't time out while the user is
    // answering. The flag stays set until takeReply() clears it or an ending path uses it to
    // release the held text.
    askTimer->cancel();
    askTimer.reset();
    clarifyRequest = true;
  } else {
    dropAsk();
  }
  // From here on workerMessage() drops replies that carry the previous id.
  d_.take.generation = platform::Uuid::random();
  d_.take.writingFailed = false;
  captureError.reset();
  captureFrames.reset();
  audioValidated = false;
  engine_.recoveryBudget.attempted = false;
  d_.take.lastOutcome = "recording";
  // Arming covers one take: the flag moves from armed to active, and the next press is an ordinary
  // one unless it is armed again.
  d_.checks.calibrationActive = d_.checks.calibrationArmed;
  d_.checks.calibrationArmed = false;

  // A worker that has stopped running is shut down before the next check, which starts one only
  // when none is held.
  if (engine_.worker && !engine_.worker->isRunning()) engine_.shutdownWorker();
  engine_.idleMemoryPolicy.reset();
  // Starting it ahead of the capture lets the model load while the user speaks. Its "ready" may
  // then arrive in mid-recording, and readyReply() leaves the status alone in that case.
  if (!engine_.worker && !engine_.workerLineSink && d_.memoryPolicy() == MemoryPolicy::warm) {
    d_.diag.log(DiagnosticLevel::info, "model", "load", {{"reason", DiagnosticValue::s("warm-reload")}});
    engine_.startWorker();
  }

  const fs::path root = temporaryRoot ? *temporaryRoot : fs::temp_directory_path();
  const fs::path folder = root / ("vemo-recording-" + platform::Uuid::random().string());
  InputResolution resolution;
  try {
    std::error_code error;
    // create_directory returns false without an error when the folder already exists, so both
    // results are tested: a take must begin in a folder it has just made.
    if (!fs::create_directory(folder, error) || error) {
      throw Dictation::failure("Couldn't create the recording folder: " + error.message());
    }
    fs::permissions(folder, fs::perms::owner_all, error);
    resolution = capture_.startTakeCapture(folder, false);
    // Mode 0600 lets only the owner read and write the recording. If it can't be set, the take
    // ends as a failed start.
    if (capture_.audioURL && ::chmod(capture_.audioURL->c_str(), 0600) != 0) {
      throw Dictation::failure("Couldn't protect the recording");
    }
  } catch (const std::exception& error) {
    // When the failure came before the capture noted its folder, the folder is handed over here,
    // because cleanup() removes only what capture_.directory names.
    if (!capture_.directory) capture_.directory = folder;
    startFailed(error.what());
    return;
  }

  const auto target = delivery_.target;
  d_.diag.log(DiagnosticLevel::info, "recording", "start",
              {{"device", DiagnosticValue::s(DiagnosticsLog::deviceLabel(capture_.recordingDeviceName.value_or("")))},
               {"id", DiagnosticValue::s(logID())},
               {"sample_rate", DiagnosticValue::d(capture_.recordingSampleRate)},
               {"limit_s", DiagnosticValue::i(capture_.captureLimit())},
               {"calibration", DiagnosticValue::b(d_.checks.calibrationActive)},
               {"pause_media", DiagnosticValue::b(false)},
               {"target", DiagnosticValue::s(target && !target->bundleIdentifier.empty() ? target->bundleIdentifier
                                                                                        : "none")},
               {"model_ready", DiagnosticValue::b(engine_.workerReady)},
               {"input_source", DiagnosticValue::s(resolution.uid.empty()
                                                       ? "default"
                                                       : InputResolution::rawValue(resolution.source))},
               {"chosen_missing", DiagnosticValue::b(resolution.chosenMissing)}});
  const std::string phrase = d_.primaryShortcut().tapPhrase();
  if (d_.checks.calibrationActive) {
    d_.refresh("Recording calibration sample…", phrase + " to stop · up to 30 s", StatusTone::busy);
  } else {
    d_.refresh("Listening…", phrase + " to stop and type · up to " + std::to_string(capture_.captureLimit()) + " s",
               StatusTone::busy);
  }
}

// Cleanup runs before the status is shown, so a half-opened capture is stopped and its folder
// removed. If the press was meant to clarify a held result, that result is released last;
// otherwise the user would lose text already recognized.
void TakeSession::startFailed(const std::string& error) {
  d_.diag.log(DiagnosticLevel::error, "recording", "start-failed",
              {{"id", DiagnosticValue::s(logID())}, {"error", DiagnosticValue::s(DiagnosticsLog::redact(error))}});
  d_.recordDiagnostic(LocalDiagnostic::captureFailed, now());
  const bool clarifying = clarifyRequest;
  cleanup();
  d_.checks.calibrationActive = false;
  d_.refresh("Couldn't start recording", "Check your microphone, then try again", StatusTone::problem);
  if (clarifying) releaseHeld();
}

}  // namespace tavrin
