// The one way a worker stops: detach it at once on the main thread, reclaim it
// and its process group on a utility queue, then publish the outcome, begin a
// start that waited and run the completions back on the main thread.
#include "engine/engine_worker.h"
#include "engine/worker_folder.h"
#include "platform/dispatch.h"

namespace tavrin {

void EngineWorker::shutdownWorker(std::function<void()> completion) {
  if (completion) shutdownCompletions.push_back(std::move(completion));
  pendingWorkerStart = false;
  if (shuttingDownWorker) return;
  if (workerOutput) workerOutput->cancel();

  const std::optional<pid_t> group = verifiedWorkerGroup;
  verifiedWorkerGroup.reset();
  std::shared_ptr<platform::Process> process = std::move(worker);
  worker.reset();
  workerReady = false;
  idleMemoryPolicy.reset();
  std::shared_ptr<WorkerInputPipe> input = std::move(workerInput);
  std::shared_ptr<platform::PipeReader> output = std::move(workerOutput);
  std::shared_ptr<WorkerErrorLog> errors = std::move(workerErrors);
  workerInput.reset();
  workerOutput.reset();
  workerErrors.reset();
  const std::optional<std::filesystem::path> folder = workerDirectory;
  workerDirectory.reset();
  workerBuffer.clear();
  session_.reset();

  if (!process) {
    if (input) input->close();
    output.reset();
    if (errors) errors->close();
    if (folder) worker_folder::removeTree(*folder);
    if (processingActivity) endProcessingActivity();
    runCompletions();
    return;
  }

  shuttingDownWorker = true;
  shutdownReclaimed = false;
  const double started = platform::uptime();
  DiagnosticsLog& diag = dictation.diag;
  diag.log(DiagnosticLevel::info, "worker", "stop",
           {{"pid", DiagnosticValue::i(process->pid())}, {"group_verified", DiagnosticValue::b(group.has_value())}});
  std::weak_ptr<bool> alive = alive_;
  const ReclaimTimings timings = options_.reclaim;
  platform::globalQueue(platform::QoS::utility)
      .async([this, alive, input, output, errors, process, group, started, folder, timings, &diag]() mutable {
        if (input) input->close();
        output.reset();  // joins the reading thread and closes the pipe
        if (errors) errors->close();
        const bool reclaimed = reclaimOwnedWorker(process, group, timings);
        diag.log(reclaimed ? DiagnosticLevel::info : DiagnosticLevel::error, "worker", "stopped",
                 {{"pid", DiagnosticValue::i(process->pid())},
                  {"reclaimed", DiagnosticValue::b(reclaimed)},
                  {"seconds", DiagnosticValue::d(platform::uptime() - started)}});
        if (folder) worker_folder::removeTree(*folder);
        platform::mainQueue().async([this, alive, reclaimed] {
          if (alive.lock()) finishShutdown(reclaimed);
        });
      });
}

void EngineWorker::finishShutdown(bool reclaimed) {
  Dictation& d = dictation;
  shuttingDownWorker = false;
  shutdownReclaimed = reclaimed;
  const bool idle = !d.recording() && !d.child();
  if (idle && processingActivity) endProcessingActivity();
  const bool startPending = pendingWorkerStart;
  pendingWorkerStart = false;
  if (startPending && reclaimed) {
    startWorker();
  } else if (!reclaimed) {
    d.refresh("Tavrin needs a restart", "Quit and open Tavrin again", StatusTone::problem);
  } else if (idle) {
    d.refresh("Ready", d.readyHint(), StatusTone::ready);
  }
  runCompletions();
}

void EngineWorker::runCompletions() {
  std::vector<std::function<void()>> completions;
  completions.swap(shutdownCompletions);
  for (auto& completion : completions) {
    if (completion) completion();
  }
}

}  // namespace tavrin
