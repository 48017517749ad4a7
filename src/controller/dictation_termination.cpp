// Termination as far as the controller core holds state: the quit request,
// the should-terminate answer and the final clean-up that closes the
// instance lock, logs the exit and flushes the log. Stopping the worker,
// keeping clips and restoring add-on snapshots join with their subsystems.
#include <unistd.h>

#include "controller/dictation.h"

namespace tavrin {

void Dictation::quit() { platform::AppLifecycle::shared().terminate(); }

platform::TerminateReply Dictation::applicationShouldTerminate() {
  const bool workerExists = services.engine.workerExists && services.engine.workerExists();
  diag.log(DiagnosticLevel::info, "app", "quit",
           {{"session_audio_discarded", DiagnosticValue::b(recovery.sessionFailedAudio().has_value())},
            {"model_loaded", DiagnosticValue::b(workerExists)},
            {"busy", DiagnosticValue::b(child_)}});
  if (const auto session = recovery.takeSessionFailedAudio()) {
    std::error_code ignored;
    std::filesystem::remove_all(session->parent_path(), ignored);
  }
  return platform::TerminateReply::now;
}

void Dictation::applicationWillTerminate() {
  launch.heartbeat.invalidate();
  if (launch.singletonLock >= 0) {
    ::close(launch.singletonLock);
    launch.singletonLock = -1;
  }
  if (services.setup.cancelRunners) services.setup.cancelRunners();
  // The user's pasteboard comes back before the process goes, not 1.2 s later.
  if (services.take.restorePasteboardNow) services.take.restorePasteboardNow();
  diag.log(DiagnosticLevel::info, "app", "exit");
  diag.flushSync();
}

}  // namespace tavrin
