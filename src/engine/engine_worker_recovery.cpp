// Recovery after a worker failure and the copy of its error log.
#include <sys/stat.h>

#include "engine/engine_worker.h"
#include "engine/worker_folder.h"
#include "foundation/private_local_file.h"

namespace tavrin {

void EngineWorker::recoverWorker(const std::string& reason) {
  mainThread_.check("EngineWorker");
  context_.log.log(DiagnosticLevel::warn, "worker", "recover",
             {{"id", DiagnosticValue::s(requestID())},
              {"reason", DiagnosticValue::s(reason)},
              {"reload_allowed", DiagnosticValue::b(!recoveryBudget_.attempted)}});
  recordDiagnostic(LocalDiagnostic::workerUnavailable);
  const KeptRecording kept = takeHooks_.preserveFailedAudio ? takeHooks_.preserveFailedAudio() : KeptRecording{};
  // Replies still on their way for the old take become stale.
  if (hooks_.renewTake) hooks_.renewTake();
  if (isBusy() && hooks_.endBusy) hooks_.endBusy();
  if (takeHooks_.cleanup) takeHooks_.cleanup();
  if (hooks_.endCalibration) hooks_.endCalibration();
  if (hooks_.clearCalibrationFolder) hooks_.clearCalibrationFolder();
  saveWorkerError();
  shutdownWorker();
  if (recoveryBudget_.take()) startWorker();

  const StatusSink& show = hooks_.showFailure ? hooks_.showFailure : hooks_.showStatus;
  if (!show) return;
  if (kept.hint.empty()) {
    show("Couldn't type that", "Please try again", StatusTone::problem, std::nullopt);
  } else if (kept.saved) {
    show("Couldn't type that", kept.hint, StatusTone::problem, "manageFailedAudio");
  } else {
    show("Couldn't type that", kept.hint, StatusTone::problem, std::nullopt);
  }
}

void EngineWorker::saveWorkerError() {
  if (!workerDirectory_) return;
  // The worker can write its log without limit and replace it with anything:
  // read a capped tail, never through a link.
  const auto bytes = worker_folder::readTail(*workerDirectory_ / worker_folder::kErrorLogName, lastErrorTailBytes);
  if (!bytes || bytes->empty()) return;
  const std::filesystem::path data = context_.paths.data();
  struct stat info {};
  if (data.empty() || ::stat(data.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;  // not created here
  try {
    PrivateLocalFile::write(*bytes, data / lastErrorFileName);
  } catch (const std::exception&) {
    // The copy is best effort; the worker's own log is still logged as a tail.
  }
}

}  // namespace tavrin
