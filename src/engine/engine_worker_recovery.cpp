// Recovery after a worker failure and the copy of its error log.
#include <sys/stat.h>

#include "engine/engine_worker.h"
#include "engine/worker_folder.h"
#include "foundation/private_local_file.h"

namespace tavrin {

void EngineWorker::recoverWorker(const std::string& reason) {
  Dictation& d = dictation;
  d.diag.log(DiagnosticLevel::warn, "worker", "recover",
             {{"id", DiagnosticValue::s(requestID())},
              {"reason", DiagnosticValue::s(reason)},
              {"reload_allowed", DiagnosticValue::b(!recoveryBudget.attempted)}});
  d.recordDiagnostic(LocalDiagnostic::workerUnavailable, d.clock().wallNow());
  const std::string hint = hooks.preserveFailedAudio ? hooks.preserveFailedAudio() : std::string();
  // Replies still on their way for the old take become stale.
  d.take.generation = platform::Uuid::random();
  if (d.child()) d.setChild(false);
  if (hooks.cleanup) hooks.cleanup();
  d.checks.calibrationActive = false;
  if (hooks.clearCalibrationFolder) hooks.clearCalibrationFolder();
  saveWorkerError();
  shutdownWorker();
  if (recoveryBudget.take()) startWorker();

  static constexpr const char* kRetryHint = "Your recording is saved. Click to try again";
  if (hint.empty()) {
    d.refresh("Couldn't type that", "Please try again", StatusTone::problem);
  } else if (hint == kRetryHint) {
    d.refresh("Couldn't type that", hint, StatusTone::problem, "manageFailedAudio");
  } else {
    d.refresh("Couldn't type that", hint, StatusTone::problem);
  }
}

void EngineWorker::saveWorkerError() {
  if (!workerDirectory) return;
  // The worker can write its log without limit and replace it with anything:
  // read a capped tail, never through a link.
  const auto bytes = worker_folder::readTail(*workerDirectory / worker_folder::kErrorLogName, lastErrorTailBytes);
  if (!bytes || bytes->empty()) return;
  const std::filesystem::path data = dictation.paths.data();
  struct stat info {};
  if (data.empty() || ::stat(data.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;  // not created here
  try {
    PrivateLocalFile::write(*bytes, data / lastErrorFileName);
  } catch (const std::exception&) {
    // The copy is best effort; the worker's own log is still logged as a tail.
  }
}

}  // namespace tavrin
