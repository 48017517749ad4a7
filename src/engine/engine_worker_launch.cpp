// Launch of the worker, its line protocol, the exit and watchdog reports and
// the process-group check.
#include <csignal>

#include "engine/engine_worker.h"
#include "engine/worker_folder.h"
#include "foundation/errors.h"
#include "platform/bundle.h"
#include "platform/dispatch.h"
#include "platform/system_info.h"

namespace tavrin {

// One launch's bookkeeping for the exit report.
struct EngineWorker::Session {
  std::shared_ptr<platform::Process> process;
  bool outputEnded = false;
  std::optional<platform::ExitStatus> pendingExit;
  bool exitHandled = false;
};

int WorkerErrorLog::fd() const {
  std::lock_guard lock(mutex_);
  return fd_;
}

void WorkerErrorLog::close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

EngineWorker::EngineWorker(Dictation& owner) : EngineWorker(owner, Options{}) {}

EngineWorker::EngineWorker(Dictation& owner, Options options) : dictation(owner), options_(std::move(options)) {
  platform::ignoreSigpipe();
}

EngineWorker::~EngineWorker() {
  alive_.reset();
  if (pressureSource) pressureSource->cancel();
  if (workerOutput) workerOutput->cancel();
  if (workerInput) workerInput->close();
  if (worker) {
    // Owners stop what they started: nothing of the worker outlives its owner.
    if (worker->processGroupId() == worker->pid()) platform::signalProcessGroup(worker->pid(), SIGKILL);
    worker->sendSignal(SIGKILL);
    worker->waitFor(1.0);
  }
  if (workerDirectory) worker_folder::removeTree(*workerDirectory);
}

double EngineWorker::now() const { return dictation.clock().now(); }

std::string EngineWorker::requestID() const { return dictation.take.generation.lowercaseString().substr(0, 8); }

std::string EngineWorker::sandboxTool() const {
  std::string fallback;
  if (auto executable = platform::Bundle::executablePath()) {
    fallback = (executable->parent_path() / "tavrin-sandbox").string();
  }
  return dictation.paths.value("SANDBOX", fallback);
}

bool EngineWorker::punctuationEnabled() const {
  if (hooks.punctuationEnabled) return hooks.punctuationEnabled();
  return dictation.preferences.boolOr("punctuationEnabled", false);
}

std::string EngineWorker::asrProfile() const {
  return dictation.services.asrProfile ? dictation.services.asrProfile() : "unknown";
}

WorkerLaunchPlan EngineWorker::launchPlan(const std::filesystem::path& folder) const {
  WorkerLaunchPlan plan;
  plan.sandboxTool = sandboxTool();
  plan.folder = folder.string();
  plan.python = dictation.paths.python();
  plan.script = dictation.paths.worker();
  plan.asrProfile = asrProfile();
  plan.punctuation = punctuationEnabled();
  if (dictation.services.gemmaEndpoint) plan.gemmaEndpoint = dictation.services.gemmaEndpoint();
  plan.home = dictation.paths.home();
  plan.engineConfig = dictation.paths.engineConfig();
  plan.projectRoot = dictation.paths.root();
  return plan;
}

void EngineWorker::beginProcessingActivity() { processingActivity = true; }

void EngineWorker::endProcessingActivity() { processingActivity = false; }

void EngineWorker::startWorker() {
  Dictation& d = dictation;
  if (d.lifecycle.terminating || d.lifecycle.systemSuspended) return;
  if (hooks.startManagedAI) hooks.startManagedAI();
  if (memoryPressureActive) {
    d.diag.log(DiagnosticLevel::warn, "worker", "spawn-refused", {{"reason", DiagnosticValue::s("critical-memory")}});
    d.refresh("Your Mac is low on memory", lowMemoryHint, StatusTone::problem);
    return;
  }
  if (!d.paths.engineInstalled()) {
    d.diag.log(DiagnosticLevel::info, "worker", "spawn-skipped",
               {{"reason", DiagnosticValue::s("engine-not-set-up")}});
    d.refresh("Finish setting up Tavrin", "Click here to open setup", StatusTone::problem, "showSetup");
    return;
  }
  if (shuttingDownWorker) {
    pendingWorkerStart = true;
    return;
  }
  if (!shutdownReclaimed) {
    d.diag.log(DiagnosticLevel::error, "worker", "spawn-refused",
               {{"reason", DiagnosticValue::s("cleanup-incomplete")}});
    d.refresh("Tavrin needs a restart", "Quit and open Tavrin again", StatusTone::problem);
    return;
  }
  if (worker) return;
  idleMemoryPolicy.reset();
  if (!processingActivity) beginProcessingActivity();
  try {
    launch();
  } catch (const std::exception& error) {
    failLaunch(error.what());
  }
}

void EngineWorker::launch() {
  const auto root = options_.temporaryRoot.value_or(platform::temporaryDirectory());
  const auto realRoot = worker_folder::resolveRoot(root);
  if (!realRoot) throw Dictation::failure("Cannot resolve private worker directory");
  const auto folder = worker_folder::create(*realRoot);
  workerDirectory = folder;
  const int errorFd = worker_folder::createLogForWriting(folder / worker_folder::kErrorLogName);
  if (errorFd < 0) throw posixError(errno);
  auto errors = std::make_shared<WorkerErrorLog>(errorFd);

  const WorkerLaunchPlan plan = launchPlan(folder);
  platform::ProcessSpec spec;
  spec.executable = plan.sandboxTool;
  spec.arguments = workerArguments(plan);
  spec.environment = workerEnvironment(plan);
  spec.standardInput = platform::Stdio::pipe();
  spec.standardOutput = platform::Stdio::pipe();
  spec.standardError = platform::Stdio::fromFd(errorFd);
  workerErrors = errors;
  workerBuffer.clear();
  workerReady = false;

  auto process = platform::Process::launch(spec);  // throws on a failed launch
  auto session = std::make_shared<Session>();
  session->process = process;
  session_ = session;
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<platform::Process> weakProcess = process;
  workerInput = std::make_shared<WorkerInputPipe>(process->takeStdin());
  workerOutput = std::make_shared<platform::PipeReader>(
      process->takeStdout(),
      [this, alive, weakProcess](std::string chunk) {
        if (alive.lock()) handleOutput(weakProcess.lock(), std::move(chunk));
      },
      [this, alive, weakProcess] {
        if (alive.lock()) handleOutputEnd(weakProcess.lock());
      });
  process->observeExitInBackground([this, alive, errors, weakProcess](const platform::ExitStatus& status) {
    errors->close();
    platform::mainQueue().async([this, alive, weakProcess, status] {
      if (alive.lock()) exitSeen(weakProcess.lock(), status);
    });
  });

  worker = process;
  dictation.diag.log(DiagnosticLevel::info, "worker", "spawn",
                     {{"pid", DiagnosticValue::i(process->pid())},
                      {"profile", DiagnosticValue::s(plan.asrProfile)},
                      {"punctuation", DiagnosticValue::b(plan.punctuation)},
                      {"memory_policy", DiagnosticValue::s(std::string(rawValue(dictation.memoryPolicy())))}});
  observeWorkerGroup(process);
  dictation.refresh("Getting ready\u2026", "Takes a few seconds the first time", StatusTone::busy);
  platform::RunLoop::main().asyncAfter(startWatchdogSeconds, [this, alive, weakProcess] {
    if (!alive.lock()) return;
    auto process = weakProcess.lock();
    if (process && worker == process && !workerReady) handleStartTimeout(process);
  });
}

void EngineWorker::failLaunch(const std::string& message) {
  Dictation& d = dictation;
  d.diag.log(DiagnosticLevel::error, "worker", "spawn-failed", {{"error", DiagnosticValue::s(message)}});
  d.recordDiagnostic(LocalDiagnostic::workerUnavailable, d.clock().wallNow());
  shutdownWorker();
  d.take.lastOutcome = "worker-start-failed";
  d.refresh("Tavrin couldn't start", "Click here to run setup again", StatusTone::problem, "showSetup");
}

void EngineWorker::observeWorkerGroup(const std::shared_ptr<platform::Process>& process) {
  if (!process || worker != process || !process->isRunning()) return;
  if (process->processGroupId() == process->pid()) {
    verifiedWorkerGroup = process->pid();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<platform::Process> weakProcess = process;
  platform::RunLoop::main().asyncAfter(groupCheckSeconds, [this, alive, weakProcess] {
    if (alive.lock()) observeWorkerGroup(weakProcess.lock());
  });
}

bool EngineWorker::writeWorkerLine(const platform::Json& object) {
  if (workerLineSink) return workerLineSink(object);
  if (!workerInput || !worker || !worker->isRunning()) return false;
  const auto written = platform::writeJson(object);
  if (!written) return false;
  return workerInput->write(*written.text + "\n");
}

void EngineWorker::handleOutput(const std::shared_ptr<platform::Process>& process, std::string chunk) {
  if (!process || worker != process) return;
  workerBuffer.append(chunk);
  // The field is read anew after each object: handling may stop the worker.
  while (worker == process) {
    auto line = takeWorkerLine(workerBuffer);
    if (!line) break;
    if (line->is_object()) workerMessage(*line);
  }
}

void EngineWorker::workerMessage(const platform::Json& object) {
  const bool ready = platform::jsonStringOr(object, "type", "") == "ready";
  if (ready) {
    workerReady = true;
    workerWarmup = platform::jsonDoubleOr(object, "warmup_seconds", 0);
  }
  if (hooks.workerMessage) {
    hooks.workerMessage(object);
    return;
  }
  if (ready) plainReady(object);
}

void EngineWorker::plainReady(const platform::Json& object) {
  Dictation& d = dictation;
  d.diag.log(DiagnosticLevel::info, "worker", "ready",
             {{"warmup_s", DiagnosticValue::d(workerWarmup)},
              {"asr_warmup_s", DiagnosticValue::d(platform::jsonDoubleOr(object, "asr_warmup_seconds", 0))},
              {"device", DiagnosticValue::s(DiagnosticsLog::safeToken(platform::jsonMember(object, "asr_device")))},
              {"dtype", DiagnosticValue::s(DiagnosticsLog::safeToken(platform::jsonMember(object, "asr_dtype")))},
              {"pending_request", DiagnosticValue::b(d.child())}});
  if (d.child() || d.recording()) return;
  endProcessingActivity();
  d.refresh("Ready", d.readyHint(), StatusTone::ready);
}

void EngineWorker::handleOutputEnd(const std::shared_ptr<platform::Process>& process) {
  if (!process || worker != process || !session_ || session_->process != process) return;
  session_->outputEnded = true;
  if (session_->pendingExit) handleExit(process);
}

void EngineWorker::exitSeen(const std::shared_ptr<platform::Process>& process, const platform::ExitStatus& status) {
  if (!process || worker != process || !session_ || session_->process != process) return;
  session_->pendingExit = status;
  if (session_->outputEnded) {
    handleExit(process);
    return;
  }
  // A child of the worker may hold the output open: wait for its end only so long.
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<platform::Process> weakProcess = process;
  platform::globalQueue(platform::QoS::utility).asyncAfter(options_.exitDrainGrace, [this, alive, weakProcess] {
    platform::mainQueue().async([this, alive, weakProcess] {
      if (alive.lock()) handleExit(weakProcess.lock());
    });
  });
}

std::optional<std::filesystem::path> EngineWorker::errorLogPath() const {
  if (!workerDirectory) return std::nullopt;
  return *workerDirectory / worker_folder::kErrorLogName;
}

void EngineWorker::handleExit(const std::shared_ptr<platform::Process>& process) {
  if (!process || worker != process || !session_ || session_->process != process) return;
  if (session_->exitHandled || !session_->pendingExit) return;
  session_->exitHandled = true;
  const platform::ExitStatus status = *session_->pendingExit;
  Dictation& d = dictation;
  DiagnosticsLog::logStderrTail(errorLogPath(), "crash", &d.diag);
  d.diag.log(DiagnosticLevel::error, "worker", "exit",
             {{"pid", DiagnosticValue::i(process->pid())},
              {"status", DiagnosticValue::i(status.code)},
              {"reason", DiagnosticValue::s(status.signaled() ? "signal" : "exit")},
              {"ready", DiagnosticValue::b(workerReady)},
              {"busy", DiagnosticValue::b(d.child())},
              {"uptime_s", DiagnosticValue::d(platform::uptime() - process->launchUptime())}});
  saveWorkerError();
  d.take.lastOutcome = "worker-crashed";
  recoverWorker("Local model stopped");
}

void EngineWorker::handleStartTimeout(const std::shared_ptr<platform::Process>& process) {
  Dictation& d = dictation;
  DiagnosticsLog::logStderrTail(errorLogPath(), "start-timeout", &d.diag);
  d.diag.log(DiagnosticLevel::error, "worker", "start-timeout",
             {{"pid", DiagnosticValue::i(process->pid())},
              {"waited_s", DiagnosticValue::i(static_cast<int>(startWatchdogSeconds))}});
  d.take.lastOutcome = "worker-start-timeout";
  recoverWorker("Local model startup timed out");
}

}  // namespace tavrin
