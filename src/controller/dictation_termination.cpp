// Termination: the quit request, the should-terminate answer (asking before a
// session-only recording is lost, keeping the current clip, waiting for the
// worker) and the final clean-up in its fixed order. A quit asked by a signal
// asks no one and keeps what it would have asked about. What other subsystems
// stop is reached through `services.termination`.
#include "controller/dictation.h"
#include "platform/run_loop.h"
#include "platform/ui/alert.h"

namespace tavrin {

namespace {

template <typename Hook>
void runIfSet(const Hook& hook) {
  if (hook) hook();
}

}  // namespace

void Dictation::quit() { platform::AppLifecycle::shared().terminate(); }

bool Dictation::quitKeepsCurrentClip() const {
  const auto& hooks = services.termination;
  if (checks.testing || preview_ || checks.calibrationActive || recovery.retrying()) return false;
  if (!hooks.takeHasAudio || !hooks.takeHasAudio()) return false;
  const float peak = hooks.peakLevel ? hooks.peakLevel() : 0.0f;
  return quitKeepsClip(recording_, child_, peak);
}

bool Dictation::confirmSessionAudioQuit() {
  if (!recovery.sessionFailedAudio()) return true;
  platform::Alert alert;
  alert.messageText = "Quit and discard session recording?";
  alert.informativeText =
      "A failed recording is only retained for this session. Cancel to Retry or Export it in Settings → Advanced. "
      "Quitting permanently discards it.";
  alert.addButton("Cancel");
  alert.addButton("Quit and Discard");
  platform::Application::shared().activate();
  return alert.runModal() == platform::ModalResponse::alertSecondButtonReturn;
}

platform::TerminateReply Dictation::applicationShouldTerminate() {
  const auto& hooks = services.termination;
  // A signal or a desktop script's end has no one to ask (a shutdown's SIGKILL
  // follows a signal): the session-only recording is kept for the next start
  // instead of blocking the quit.
  if (platform::AppLifecycle::shared().askedBySignal() && recovery.sessionFailedAudio()) {
    runIfSet(hooks.keepSessionRecording);
  }
  // Only the recording the user agreed to lose is removed; one kept below
  // stays. One that took its place while the question showed is asked about too.
  std::optional<std::filesystem::path> discarded = recovery.sessionFailedAudio();
  for (;;) {
    if (!confirmSessionAudioQuit()) {
      diag.log(DiagnosticLevel::info, "app", "quit-cancelled", {{"reason", DiagnosticValue::s("session-recording")}});
      return platform::TerminateReply::cancel;
    }
    const std::optional<std::filesystem::path> now = recovery.sessionFailedAudio();
    const bool replaced = now && now != discarded;
    discarded = now;
    if (!replaced) break;
  }
  // The cancel below drops a result held to ask again: its text is kept first.
  runIfSet(hooks.keepHeldResult);
  if (quitKeepsCurrentClip() && hooks.keepCurrentClip && !hooks.keepCurrentClip().empty()) {
    diag.log(DiagnosticLevel::info, "recovery", "quit-kept",
             {{"id", DiagnosticValue::s(take.id().logID())},
              {"recording", DiagnosticValue::b(recording_)},
              {"busy", DiagnosticValue::b(child_)}});
  }
  const bool workerExists = services.engine.workerExists && services.engine.workerExists();
  diag.log(DiagnosticLevel::info, "app", "quit",
           {{"session_audio_discarded", DiagnosticValue::b(discarded.has_value())},
            {"model_loaded", DiagnosticValue::b(workerExists)},
            {"busy", DiagnosticValue::b(child_)}});
  if (discarded) {
    std::error_code ignored;
    std::filesystem::remove_all(discarded->parent_path(), ignored);
    recovery.forgetSessionFailedAudio(*discarded);
  }
  const bool stopping = hooks.workerStopping && hooks.workerStopping();
  if ((!workerExists && !stopping) || !hooks.stopWorker) return platform::TerminateReply::now;
  lifecycle.terminating = true;
  runIfSet(services.take.cancel);
  // The reply goes out from the main queue, after the platform has noted the later answer.
  hooks.stopWorker([] {
    platform::RunLoop::main().async([] { platform::AppLifecycle::shared().replyToApplicationShouldTerminate(true); });
  });
  return platform::TerminateReply::later;
}

void Dictation::applicationWillTerminate() {
  const auto& hooks = services.termination;
  launch.heartbeat.invalidate();
  runIfSet(hooks.stopManagedAI);
  runIfSet(hooks.removeInputListeners);
  runIfSet(hooks.stopMicrophoneTest);
  removePreviewCorrections();
  if (recording_ || child_) runIfSet(services.take.cancel);
  if (hooks.stopWorker) hooks.stopWorker({});
  runIfSet(hooks.cancelSetup);
  // The instance lock stays until the process ends (or the controller goes):
  // a start made while this one is still going down finds it running.
  if (services.setup.cancelRunners) services.setup.cancelRunners();
  // Only once the tools have ended can nothing write the documents again.
  runIfSet(hooks.restoreSwitch);
  runIfSet(hooks.restorePunctuation);
  // The user's pasteboard comes back before the process goes, not 1.2 s later.
  runIfSet(services.take.restorePasteboardNow);
  removePreviewRecovery();
  runIfSet(hooks.giveUpRoomWaits);
  diag.log(DiagnosticLevel::info, "app", "exit");
  // A log file that will not take the lines must not keep the process alive.
  diag.flushSync(exitLogWaitSeconds);
}

}  // namespace tavrin
