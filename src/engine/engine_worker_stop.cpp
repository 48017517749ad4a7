// The one way a worker stops: detach it at once on the main thread, reclaim it
// and its process group on a utility queue, then publish the outcome, begin a
// start that waited and run the completions back on the main thread.
#include "engine/engine_worker.h"
#include "engine/worker_folder.h"
#include "platform/dispatch.h"

namespace tavrin {

// May be called again while a stop is running: the completion joins the queue and runs when that
// stop finishes. With no process to reclaim, completions run before this call returns.
void EngineWorker::shutdownWorker(std::function<void()> completion) {
  mainThread_.check("EngineWorker");
  if (completion) shutdownCompletions_.push_back(std::move(completion));
  // A stop cancels a start requested before it. A start that is left waiting after this point is
  // picked up by finishShutdown, which is how recovery can stop and start in one go.
  pendingWorkerStart_ = false;
  if (shuttingDownWorker_) return;
  if (workerOutput_) workerOutput_->cancel();

  // Everything the old worker owns moves into locals, so the members are already empty on return
  // while the background block keeps the old objects alive.
  const std::optional<pid_t> group = verifiedWorkerGroup_;
  verifiedWorkerGroup_.reset();
  std::shared_ptr<platform::Process> process = std::move(worker_);
  worker_.reset();
  workerReady_ = false;
  idleMemoryPolicy_.reset();
  std::shared_ptr<WorkerInputPipe> input = std::move(workerInput_);
  std::shared_ptr<platform::PipeReader> output = std::move(workerOutput_);
  std::shared_ptr<WorkerErrorLog> errors = std::move(workerErrors_);
  workerInput_.reset();
  workerOutput_.reset();
  workerErrors_.reset();
  const std::optional<std::filesystem::path> folder = workerDirectory_;
  workerDirectory_.reset();
  workerLines_.clear();
  session_.reset();

  if (!process) {
    if (input) input->close();
    output.reset();
    if (errors) errors->close();
    if (folder) worker_folder::removeTree(*folder);
    if (processingActivity_) endProcessingActivity();
    runCompletions();
    return;
  }

  shuttingDownWorker_ = true;
  shutdownReclaimed_ = false;
  const double started = platform::uptime();
  // The block uses this reference on another thread, so the log must outlive it. background_ stays
  // entered until the block's last step.
  DiagnosticsLog& diag = context_.log;
  diag.log(DiagnosticLevel::info, "worker", "stop",
           {{"pid", DiagnosticValue::i(process->pid())}, {"group_verified", DiagnosticValue::b(group.has_value())}});
  std::weak_ptr<bool> alive = alive_;
  const ReclaimOptions timings = options_.reclaim;
  reclaiming_ = process;
  background_.enter();
  platform::globalQueue(platform::QoS::utility)
      .async([this, alive, input, output, errors, process, group, started, folder, timings, &diag,
              joined = background_]() mutable {
        if (input) input->close();
        output.reset();  // joins the reading thread and closes the pipe
        if (errors) errors->close();
        const bool reclaimed = reclaimOwnedWorker(process, group, timings);
        diag.log(reclaimed ? DiagnosticLevel::info : DiagnosticLevel::error, "worker", "stopped",
                 {{"pid", DiagnosticValue::i(process->pid())},
                  {"reclaimed", DiagnosticValue::b(reclaimed)},
                  {"seconds", DiagnosticValue::d(platform::uptime() - started)}});
        // Waits for the reclaim attempt because the worker may use its folder until then; the
        // folder is removed whether or not the attempt succeeded.
        if (folder) worker_folder::removeTree(*folder);
        // The block touches this only here, on the main queue and after checking alive, so a stop
        // may outlast the EngineWorker.
        platform::mainQueue().async([this, alive, reclaimed] {
          if (alive.lock()) finishShutdown(reclaimed);
        });
        joined.leave();
      });
}

void EngineWorker::finishShutdown(bool reclaimed) {
  // Cleared before startWorker below, so the waiting start does not find a stop still in progress.
  shuttingDownWorker_ = false;
  reclaiming_.reset();
  shutdownReclaimed_ = reclaimed;
  const bool idle = !isRecording() && !isBusy();
  if (idle && processingActivity_) endProcessingActivity();
  const bool startPending = pendingWorkerStart_;
  pendingWorkerStart_ = false;
  // A waiting start is dropped when the reclaim failed, so no second worker runs beside one that
  // may still be alive. With a take in progress and no start waiting, a successful stop leaves the
  // status alone.
  if (startPending && reclaimed) {
    startWorker();
  } else if (!reclaimed) {
    showStatus("Tavrin needs a restart", "Quit and open Tavrin again", StatusTone::problem);
  } else if (idle) {
    showStatus("Ready", readyHint(), StatusTone::ready);
  }
  runCompletions();
}

void EngineWorker::runCompletions() {
  std::vector<std::function<void()>> completions;
  // Swapped out first, so a completion that calls shutdownWorker again adds to a fresh list and
  // not to the one being walked.
  completions.swap(shutdownCompletions_);
  for (auto& completion : completions) {
    if (completion) completion();
  }
}

}  // namespace tavrin
