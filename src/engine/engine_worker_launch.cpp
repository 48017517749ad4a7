// Launch of the worker, its line protocol, the exit and watchdog reports and
// the process-group check.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "engine/engine_worker.h"
#include "engine/worker_folder.h"
#include "foundation/errors.h"
#include "foundation/safe_file.h"
#include "platform/bundle.h"
#include "platform/dispatch.h"
#include "platform/system_info.h"
#include "platform/system_words.h"
#include "text/unreadable_file.h"

namespace tavrin {

// One launch's bookkeeping for the exit report.
struct EngineWorker::Session {
  // The session and the worker must name the same process before an exit or an end of output is
  // accepted. The exit is handled once `pendingExit` is set and either `outputEnded` is true or
  // the drain grace has run out; `exitHandled` makes the later of those two triggers do nothing.
  std::shared_ptr<platform::Process> process;
  bool outputEnded = false;
  std::optional<platform::ExitStatus> pendingExit;
  bool exitHandled = false;
  bool holdingsLogged = false;
};

// Gives -1 once the log is closed.
int WorkerErrorLog::fd() const {
  std::lock_guard lock(mutex_);
  return fd_;
}

// Resetting the field to -1 makes a second call harmless. Without it, a later close could hit an
// unrelated file that was given the same descriptor number.
void WorkerErrorLog::close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

EngineWorker::EngineWorker(Context context, Hooks hooks) : EngineWorker(context, std::move(hooks), Options{}) {}

EngineWorker::EngineWorker(Context context, Hooks hooks, Options options)
    : context_(context), hooks_(std::move(hooks)), options_(std::move(options)) {
  // With SIGPIPE ignored, a write to a worker that has just died fails with an error instead of
  // ending the app.
  platform::ignoreSigpipe();
}

EngineWorker::~EngineWorker() {
  // Callbacks still queued on the main thread hold only a weak reference to this flag. Dropping it
  // first turns them into no-ops, so none touches members that are being torn down.
  alive_.reset();
  if (pressureSource_) pressureSource_->cancel();
  if (workerOutput_) workerOutput_->cancel();
  if (workerInput_) workerInput_->close();
  if (worker_) {
    // Owners stop what they started: nothing of the worker outlives its owner.
    if (worker_->processGroupId() == worker_->pid()) platform::signalProcessGroup(worker_->pid(), SIGKILL);
    // Also reaches a worker that does not lead its own group yet, which the group signal above
    // leaves out.
    worker_->sendSignal(SIGKILL);
    worker_->waitFor(1.0);
  }
  // A stop in flight ends at once: its reclaim sees the process gone.
  if (reclaiming_) reclaiming_->sendSignal(SIGKILL);
  // The exit observer and the reclaim refer to this worker and its log: join them.
  if (!background_.waitFor(backgroundJoinSeconds)) {
    context_.log.log(DiagnosticLevel::error, "worker", "join-timeout",
                     {{"waited_s", DiagnosticValue::d(backgroundJoinSeconds)}});
  }
  // The folder goes last, after the kill and the join, because the worker writes its error log
  // there and the background work may still use it.
  if (workerDirectory_) worker_folder::removeTree(*workerDirectory_);
}

double EngineWorker::now() const { return context_.clock.now(); }

std::string EngineWorker::requestID() const { return hooks_.takeLogID ? hooks_.takeLogID() : std::string(); }

// ---- Hook answers ----

void EngineWorker::showStatus(const std::string& headline, const std::string& hint, StatusTone tone,
                              const std::optional<std::string>& action) const {
  if (hooks_.showStatus) hooks_.showStatus(headline, hint, tone, action);
}
std::string EngineWorker::readyHint() const { return hooks_.readyHint ? hooks_.readyHint() : std::string(); }
// A missing hook reads as false here and in the other yes-or-no answers, except
// `canChangeSettings`, where it reads as true.
bool EngineWorker::isRecording() const { return hooks_.isRecording && hooks_.isRecording(); }
bool EngineWorker::isBusy() const { return hooks_.isBusy && hooks_.isBusy(); }
MemoryPolicy EngineWorker::memoryPolicy() const {
  return hooks_.memoryPolicy ? hooks_.memoryPolicy() : MemoryPolicy::warm;
}
void EngineWorker::setOutcome(TakeOutcome outcome) const {
  if (hooks_.setOutcome) hooks_.setOutcome(outcome);
}
bool EngineWorker::canChangeSettings() const { return !hooks_.canChangeSettings || hooks_.canChangeSettings(); }
bool EngineWorker::terminating() const { return hooks_.terminating && hooks_.terminating(); }
bool EngineWorker::systemSuspended() const { return hooks_.systemSuspended && hooks_.systemSuspended(); }
bool EngineWorker::checksRunning() const { return hooks_.checksRunning && hooks_.checksRunning(); }
void EngineWorker::recordDiagnostic(LocalDiagnostic kind) const {
  if (hooks_.recordDiagnostic) hooks_.recordDiagnostic(kind);
}

// ---- Seams ----

void EngineWorker::useLineSink(std::function<bool(const platform::Json&)> sink,
                               std::optional<std::filesystem::path> folder, SinkState state) {
  // Installing a sink touches no process. From here on `writeWorkerLine` prefers the sink, even
  // when a worker is running.
  workerLineSink_ = std::move(sink);
  if (!workerLineSink_) {
    // Without a process nothing is ready any more, and the sink's folder is not a worker's.
    if (!worker_) {
      workerReady_ = false;
      workerDirectory_.reset();
    }
    return;
  }
  // With `starting`, the flag stays false until `receive` or `receiveOutput` delivers a "ready"
  // line, so tests can walk through the start as well. When no folder is given, the previous one
  // stays in place.
  workerReady_ = state == SinkState::ready;
  if (folder) workerDirectory_ = std::move(folder);
}

void EngineWorker::receive(const platform::Json& object) {
  if (object.is_object()) workerMessage(object);
}

std::size_t EngineWorker::pendingInputBytes() const { return workerInput_ ? workerInput_->pendingBytes() : 0; }

// A sink counts as writable even before its "ready" line. A process must also still be running,
// because `worker_` stays set between its exit and the handling of that exit.
bool EngineWorker::canWriteLines() const {
  return workerLineSink_ || (workerInput_ && worker_ && worker_->isRunning());
}

void EngineWorker::takeStarted() {
  recoveryBudget_.reset();
  // The process may have ended while its exit report is still on the way. `startWorker` does
  // nothing while `worker_` is set, so the dead worker is stopped here rather than left to block
  // the take's start.
  if (worker_ && !worker_->isRunning()) shutdownWorker();
  idleMemoryPolicy_.reset();
}

std::string EngineWorker::sandboxTool() const {
  // With no tool beside the executable the fallback stays empty. If the setting names none either,
  // `refuseMissingPart` reports "no path is set".
  std::string fallback;
  if (auto tool = platform::Bundle::besideExecutable("tavrin-sandbox")) fallback = tool->string();
  return context_.paths.value("SANDBOX", fallback);
}

bool EngineWorker::punctuationEnabled() const {
  if (hooks_.punctuationEnabled) return hooks_.punctuationEnabled();
  return context_.preferences.boolOr("punctuationEnabled", false);
}

std::string EngineWorker::asrProfile() const {
  return hooks_.asrProfile ? hooks_.asrProfile() : "unknown";
}

// Collects the settings as they are at this moment. A running worker keeps the plan it was
// launched with, so a later change of profile or punctuation reaches only the next launch.
WorkerLaunchPlan EngineWorker::launchPlan(const std::filesystem::path& folder) const {
  WorkerLaunchPlan plan;
  plan.sandboxTool = sandboxTool();
  plan.folder = folder.string();
  plan.python = context_.paths.python();
  plan.script = context_.paths.worker();
  plan.asrProfile = asrProfile();
  plan.punctuation = punctuationEnabled();
  if (hooks_.gemmaEndpoint) plan.gemmaEndpoint = hooks_.gemmaEndpoint();
  plan.home = context_.paths.home();
  plan.engineConfig = context_.paths.engineConfig();
  plan.projectRoot = context_.paths.root();
  return plan;
}

void EngineWorker::beginProcessingActivity() { processingActivity_ = true; }

void EngineWorker::endProcessingActivity() { processingActivity_ = false; }

// The checks run from the widest reason to the narrowest, and the first that applies ends the
// call. Nothing is launched until all of them pass. Every failure inside `launch` arrives as an
// exception and ends in `failLaunch`, so callers learn the result from the status and
// `startProblem`, not from a return value.
void EngineWorker::startWorker() {
  mainThread_.check("EngineWorker");
  if (terminating() || systemSuspended()) return;
  // Runs before the checks below, so the hook is called even when the worker is then refused or
  // already exists; it has to bear repeated calls.
  if (hooks_.startManagedAI) hooks_.startManagedAI();
  if (memoryPressureActive_) {
    context_.log.log(DiagnosticLevel::warn, "worker", "spawn-refused", {{"reason", DiagnosticValue::s("critical-memory")}});
    showStatus(platform::SystemWords::say("Your Mac is low on memory"), lowMemoryHint, StatusTone::problem);
    return;
  }
  if (!context_.paths.engineInstalled()) {
    context_.log.log(DiagnosticLevel::info, "worker", "spawn-skipped",
               {{"reason", DiagnosticValue::s("engine-not-set-up")}});
    showStatus("Finish setting up Tavrin", "Click here to open setup", StatusTone::problem, "showSetup");
    return;
  }
  if (shuttingDownWorker_) {
    // A stop is still reclaiming the old process group. The wish to start is only noted, since
    // launching now would put a second worker beside the first.
    pendingWorkerStart_ = true;
    return;
  }
  // An earlier stop could not confirm that the old processes are gone. Starting another worker
  // could leave two models in memory, so the user is asked to restart the app instead.
  if (!shutdownReclaimed_) {
    context_.log.log(DiagnosticLevel::error, "worker", "spawn-refused",
               {{"reason", DiagnosticValue::s("cleanup-incomplete")}});
    showStatus("Tavrin needs a restart", "Quit and open Tavrin again", StatusTone::problem);
    return;
  }
  // A repeated start is a no-op as long as a worker is held, whether or not it is ready.
  if (worker_) return;
  if (refuseMissingPart()) return;
  idleMemoryPolicy_.reset();
  if (!processingActivity_) beginProcessingActivity();
  // Has to come before `launch`, since the worker is told the path of this file and would
  // otherwise start on the broken one.
  setAsideBrokenEngineConfig();
  try {
    launch();
  } catch (const std::exception& error) {
    failLaunch(error.what());
  }
}

namespace {

enum class Kind { program, script, folder };

struct Unusable {
  std::string why;  // the path and the system's reason
  bool absent;      // nothing is there at all
};

// Why the start can't use `path` as a program to run, a script to read or a
// folder to work in; none when it can.
std::optional<Unusable> unusable(const std::string& path, Kind kind) {
  if (path.empty()) return Unusable{"no path is set", true};
  if (path.front() != '/') return Unusable{path + ": not an absolute path", true};
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Saved at once, because building the strings below may change `errno`.
    const int error = errno;
    // ENOTDIR counts as absent too: if "/opt/engine" is a plain file, then nothing can exist at
    // "/opt/engine/python". Other errors, such as a denied search of a folder, leave it open
    // whether the file exists.
    return Unusable{path + ": " + std::strerror(error), error == ENOENT || error == ENOTDIR};
  }
  if (kind == Kind::folder) {
    return S_ISDIR(info.st_mode) ? std::nullopt : std::optional(Unusable{path + ": not a folder", false});
  }
  if (!S_ISREG(info.st_mode)) return Unusable{path + ": not a file", false};
  if (::access(path.c_str(), kind == Kind::program ? X_OK : R_OK) != 0) {
    return Unusable{path + ": " + std::strerror(errno), false};
  }
  return std::nullopt;
}

}  // namespace

// Returns true when the start was refused, with the problem already logged, stored and shown. The
// parts are tried in list order and only the first unusable one is reported.
bool EngineWorker::refuseMissingPart() {
  struct Part {
    std::string_view what;  // "sandbox" or "engine"
    std::string path;
    Kind kind;
  };
  // The engine's folder first, so a layout that names a missing one says that folder.
  const std::string root = context_.paths.root();
  std::vector<Part> parts = {{"sandbox", sandboxTool(), Kind::program}};
  // An empty root is left out rather than reported, because the program and script paths are still
  // checked on their own.
  if (!root.empty()) parts.push_back({"engine", root, Kind::folder});
  parts.push_back({"engine", context_.paths.python(), Kind::program});
  parts.push_back({"engine", context_.paths.worker(), Kind::script});
  for (const auto& part : parts) {
    const auto found = unusable(part.path, part.kind);
    if (!found) continue;
    const bool sandbox = part.what == "sandbox";
    // Only the engine's own parts lead to the "missing" headline. An absent sandbox tool says the
    // engine couldn't start and names the tool in the hint, although its logged reason is still
    // "sandbox-missing".
    const bool missing = found->absent && !sandbox;
    startProblem_ = StartProblem{missing ? "The speech engine is missing" : "The speech engine couldn't start",
                                 sandbox ? "No sandbox tool: " + found->why : found->why};
    const std::string reason = std::string(part.what) + (found->absent ? "-missing" : "-unusable");
    context_.log.log(DiagnosticLevel::error, "worker", "spawn-refused",
                     {{"reason", DiagnosticValue::s(reason)}, {"path", DiagnosticValue::s(part.path)}});
    recordDiagnostic(LocalDiagnostic::workerUnavailable);
    setOutcome(TakeOutcome::workerStartFailed);
    showStatus(startProblem_->headline, startProblem_->hint, StatusTone::problem);
    return true;
  }
  return false;
}

// Leaves the file alone when it is absent or holds a JSON object. Any other result, such as a
// failed read or a file holding `[1, 2]`, sends it to `setAsideOnRead` with a reason. The start
// goes on either way.
void EngineWorker::setAsideBrokenEngineConfig() {
  const std::string path = context_.paths.engineConfig();
  if (path.empty()) return;
  const safe_file::ReadResult read = safe_file::readNoFollow(path, engineConfigLimit);
  if (read.status == safe_file::ReadStatus::failed && read.error == ENOENT) return;
  std::string_view reason = safe_file::readProblem(read);
  if (read.ok()) {
    if (platform::parseJsonObject(read.bytes)) return;
    reason = "not-a-json-object";
  }
  setAsideOnRead(path, "worker", reason, context_.log);
}

// Makes the private folder and its log, starts the process, then connects the pipes, the exit
// observer and the watchdog. Each callback holds weak references to the worker object and the
// process, so it neither keeps them alive nor acts for a later launch. Throws on failure, possibly
// with the folder already made.
void EngineWorker::launch() {
  const auto root = options_.temporaryRoot.value_or(platform::temporaryDirectory());
  const auto realRoot = worker_folder::resolveRoot(root);
  if (!realRoot) throw makeError(kDictationErrorDomain, "Cannot resolve private worker directory");
  const auto folder = worker_folder::create(*realRoot);
  // Recorded before anything else can throw, so that a failed launch still leaves the folder known
  // to the clean-up.
  workerDirectory_ = folder;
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
  workerErrors_ = errors;
  // Drops a half-read line of the previous worker, which would otherwise be joined to the first
  // output of this one.
  workerLines_.clear();
  workerReady_ = false;

  auto process = platform::Process::launch(spec);  // throws on a failed launch
  // Only a process that really started clears the problem. A failed launch throws on the line
  // above and never gets here.
  startProblem_.reset();
  auto session = std::make_shared<Session>();
  session->process = process;
  session_ = session;
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<platform::Process> weakProcess = process;
  workerInput_ = std::make_shared<WorkerInputPipe>(process->takeStdin());
  workerOutput_ = std::make_shared<platform::PipeReader>(
      process->takeStdout(),
      [this, alive, weakProcess](std::string chunk) {
        if (alive.lock()) handleOutput(weakProcess.lock(), std::move(chunk));
      },
      [this, alive, weakProcess] {
        if (alive.lock()) handleOutputEnd(weakProcess.lock());
      });
  // Entered before the observer is installed, so a process that exits at once cannot leave the
  // group before it was entered. The matching leave is the observer's last step, after the log is
  // closed and the report is posted.
  background_.enter();
  process->observeExitInBackground([this, alive, errors, weakProcess, group = background_](
                                       const platform::ExitStatus& status) mutable {
    // Closes the app's own copy of the descriptor on the background thread; `WorkerErrorLog` has a
    // lock for this reason.
    errors->close();
    platform::mainQueue().async([this, alive, weakProcess, status] {
      if (alive.lock()) exitSeen(weakProcess.lock(), status);
    });
    group.leave();
  });

  // Set only now, but before control returns to the main queue. The output and exit handlers
  // compare against this field, so reports posted there in the meantime still find their process.
  worker_ = process;
  context_.log.log(DiagnosticLevel::info, "worker", "spawn",
                     {{"pid", DiagnosticValue::i(process->pid())},
                      {"profile", DiagnosticValue::s(plan.asrProfile)},
                      {"punctuation", DiagnosticValue::b(plan.punctuation)},
                      {"memory_policy", DiagnosticValue::s(std::string(rawValue(memoryPolicy())))}});
  observeWorkerGroup(process);
  showStatus("Getting ready\u2026", "Takes a few seconds the first time", StatusTone::busy);
  // The timer is never cancelled. When it fires after 150 seconds it does nothing if the worker is
  // ready, gone or replaced, so a leftover timer of an earlier launch cannot end a newer start.
  platform::RunLoop::main().asyncAfter(startWatchdogSeconds, [this, alive, weakProcess] {
    if (!alive.lock()) return;
    auto process = weakProcess.lock();
    if (process && worker_ == process && !workerReady_) handleStartTimeout(process);
  });
}

// The launch may have failed with the folder and log already made and no process held, so the
// ordinary stop is run to clear up. `startProblem_` keeps the exact message for a waiting take,
// while the status line offers setup instead.
void EngineWorker::failLaunch(const std::string& message) {
  context_.log.log(DiagnosticLevel::error, "worker", "spawn-failed", {{"error", DiagnosticValue::s(message)}});
  startProblem_ = StartProblem{"The speech engine couldn't start", message};
  recordDiagnostic(LocalDiagnostic::workerUnavailable);
  shutdownWorker();
  setOutcome(TakeOutcome::workerStartFailed);
  showStatus("Tavrin couldn't start", "Click here to run setup again", StatusTone::problem, "showSetup");
}

// Looks again every 0.1 seconds until the worker leads its own process group, which shows as a
// group id equal to its pid. Until then `verifiedWorkerGroup_` is not set here, because the group
// may still be the one the app itself is in. The polling ends by itself once the process has
// exited or is no longer the worker.
void EngineWorker::observeWorkerGroup(const std::shared_ptr<platform::Process>& process) {
  if (!process || worker_ != process || !process->isRunning()) return;
  if (process->processGroupId() == process->pid()) {
    verifiedWorkerGroup_ = process->pid();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<platform::Process> weakProcess = process;
  platform::RunLoop::main().asyncAfter(groupCheckSeconds, [this, alive, weakProcess] {
    if (alive.lock()) observeWorkerGroup(weakProcess.lock());
  });
}

// False means the line was not accepted: no running worker, a value that cannot be written as
// JSON, or a refusal by the pipe or sink. True does not mean that the worker has read it, since
// input may still be pending.
bool EngineWorker::writeWorkerLine(const platform::Json& object) {
  mainThread_.check("EngineWorker");
  if (workerLineSink_) return workerLineSink_(object);
  if (!workerInput_ || !worker_ || !worker_->isRunning()) return false;
  const auto written = platform::writeJson(object);
  if (!written) return false;
  // The newline ends the message; the protocol is one JSON object per line.
  return workerInput_->write(*written.text + "\n");
}

// A chunk may end in the middle of a line. The rest stays in `workerLines_` until a later chunk
// completes it, so chunks must arrive in the order they were read.
void EngineWorker::handleOutput(const std::shared_ptr<platform::Process>& process, std::string chunk) {
  if (!process || worker_ != process) return;
  workerLines_.append(chunk);
  // The field is read anew after each line: handling may stop the worker.
  handleLines([&] { return worker_ == process; });
}

void EngineWorker::receiveOutput(std::string_view chunk) {
  if (!workerLineSink_) return;
  workerLines_.append(chunk);
  handleLines([this] { return static_cast<bool>(workerLineSink_); });
}

// `current` is asked before each line, not once per chunk. If a chunk holds three lines and the
// second one stops the worker, the third is left unhandled instead of being credited to a worker
// that is gone.
void EngineWorker::handleLines(const std::function<bool()>& current) {
  while (current()) {
    auto line = workerLines_.next();
    if (!line) break;
    if (line->kind == WorkerLineReader::Kind::object) {
      workerMessage(line->object);
    } else if (line->kind != WorkerLineReader::Kind::ignored) {
      badLine(*line);
    }
  }
}

void EngineWorker::badLine(const WorkerLineReader::Line& line) {
  // The line's text may hold a transcript: only its length is logged.
  const bool tooLong = line.kind == WorkerLineReader::Kind::tooLong;
  context_.log.log(DiagnosticLevel::error, "worker", tooLong ? "line-too-long" : "unreadable-line",
                   {{"length", DiagnosticValue::i(static_cast<long long>(line.length))},
                    {"ready", DiagnosticValue::b(workerReady_)},
                    {"busy", DiagnosticValue::b(isBusy())}});
  // Whoever waits for this line would wait for a deadline: end the wait now.
  if (!workerReady_) {
    setOutcome(TakeOutcome::workerStartFailed);
    recoverWorker("Local model sent an unreadable line");
    return;
  }
  if (!isBusy()) return;
  setOutcome(TakeOutcome::transcriptionFailed);
  recoverWorker("Local model sent an unreadable reply");
}

void EngineWorker::workerMessage(const platform::Json& object) {
  mainThread_.check("EngineWorker");
  const bool ready = platform::jsonStringOr(object, "type", "") == "ready";
  if (ready) {
    // The flag and the warm-up time are set before the take's hook runs, so the hook already sees
    // a ready worker when it handles this same message.
    workerReady_ = true;
    workerWarmup_ = platform::jsonDoubleOr(object, "warmup_seconds", 0);
    logSandboxHoldings();
  }
  if (takeHooks_.workerMessage) {
    takeHooks_.workerMessage(object);
    return;
  }
  if (ready) plainReady(object);
}

void EngineWorker::logSandboxHoldings() {
  if (!session_ || session_->holdingsLogged) return;
  // Set before the log is read, so a missing report is noted once as well. A worker that got ready
  // and later crashes does not log its holdings again from `handleExit`.
  session_->holdingsLogged = true;
  const auto path = errorLogPath();
  // Only the first 1024 bytes are searched, which keeps the read small however long the log has
  // grown. A report that is not found there is logged as "no-report".
  const auto head = path ? worker_folder::readHead(*path, 1024) : std::nullopt;
  const auto holdings = head ? sandboxHoldings(*head) : std::nullopt;
  if (!holdings) {
    context_.log.log(DiagnosticLevel::warn, "worker", "sandbox", {{"reason", DiagnosticValue::s("no-report")}});
    return;
  }
  DiagnosticFields fields;
  for (const auto& [key, value] : *holdings) fields.emplace_back(key, DiagnosticValue::s(value));
  context_.log.log(DiagnosticLevel::info, "worker", "sandbox", fields);
}

void EngineWorker::plainReady(const platform::Json& object) {
  context_.log.log(DiagnosticLevel::info, "worker", "ready",
             {{"warmup_s", DiagnosticValue::d(workerWarmup_)},
              {"asr_warmup_s", DiagnosticValue::d(platform::jsonDoubleOr(object, "asr_warmup_seconds", 0))},
              {"device", DiagnosticValue::s(DiagnosticsLog::safeToken(platform::jsonMember(object, "asr_device")))},
              {"dtype", DiagnosticValue::s(DiagnosticsLog::safeToken(platform::jsonMember(object, "asr_dtype")))},
              {"pending_request", DiagnosticValue::b(isBusy())}});
  // A take is recording or waiting for its reply. Its status must not be replaced by "Ready", and
  // the processing activity has to last until that work is over.
  if (isBusy() || isRecording()) return;
  endProcessingActivity();
  showStatus("Ready", readyHint(), StatusTone::ready);
}

// The output may end before or after the exit is seen. Whichever report comes second calls
// `handleExit`; an end of output alone does not count as an exit.
void EngineWorker::handleOutputEnd(const std::shared_ptr<platform::Process>& process) {
  if (!process || worker_ != process || !session_ || session_->process != process) return;
  session_->outputEnded = true;
  if (session_->pendingExit) handleExit(process);
}

void EngineWorker::exitSeen(const std::shared_ptr<platform::Process>& process, const platform::ExitStatus& status) {
  if (!process || worker_ != process || !session_ || session_->process != process) return;
  session_->pendingExit = status;
  if (session_->outputEnded) {
    handleExit(process);
    return;
  }
  // A child of the worker may hold the output open: wait for its end only so long.
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<platform::Process> weakProcess = process;
  // With the default grace of 2 seconds, an exit seen at second 10 is handled by about second 12
  // even if a child keeps the pipe open. If the output ends at 10.5 it is handled then, and the
  // call at 12 finds the exit already handled or another worker in place. The second hop is needed
  // because the timer fires off the main thread.
  platform::globalQueue(platform::QoS::utility).asyncAfter(options_.exitDrainGrace, [this, alive, weakProcess] {
    platform::mainQueue().async([this, alive, weakProcess] {
      if (alive.lock()) handleExit(weakProcess.lock());
    });
  });
}

std::optional<std::filesystem::path> EngineWorker::errorLogPath() const {
  if (!workerDirectory_) return std::nullopt;
  return *workerDirectory_ / worker_folder::kErrorLogName;
}

// Can be reached twice for one exit, from the end of the output and from the grace timer, so it
// checks everything anew and marks the exit as handled before doing anything else.
void EngineWorker::handleExit(const std::shared_ptr<platform::Process>& process) {
  if (!process || worker_ != process || !session_ || session_->process != process) return;
  if (session_->exitHandled || !session_->pendingExit) return;
  session_->exitHandled = true;
  const platform::ExitStatus status = *session_->pendingExit;
  // Covers a worker that died before its "ready" line, where the sandbox report may help to
  // explain the exit.
  logSandboxHoldings();
  DiagnosticsLog::logStderrTail(errorLogPath(), "crash", &context_.log);
  context_.log.log(DiagnosticLevel::error, "worker", "exit",
             {{"pid", DiagnosticValue::i(process->pid())},
              {"status", DiagnosticValue::i(status.code)},
              {"reason", DiagnosticValue::s(status.signaled() ? "signal" : "exit")},
              {"ready", DiagnosticValue::b(workerReady_)},
              {"busy", DiagnosticValue::b(isBusy())},
              {"uptime_s", DiagnosticValue::d(platform::uptime() - process->launchUptime())}});
  // The log is copied before recovery starts, while `workerDirectory_` still points at the folder
  // of the worker that crashed.
  saveWorkerError();
  setOutcome(TakeOutcome::workerCrashed);
  recoverWorker("Local model stopped");
}

// The caller has already checked that this process is still the worker and not ready. The process
// may well be running, so the log tail is taken first and recovery then deals with the stuck
// worker.
void EngineWorker::handleStartTimeout(const std::shared_ptr<platform::Process>& process) {
  DiagnosticsLog::logStderrTail(errorLogPath(), "start-timeout", &context_.log);
  context_.log.log(DiagnosticLevel::error, "worker", "start-timeout",
             {{"pid", DiagnosticValue::i(process->pid())},
              {"waited_s", DiagnosticValue::i(static_cast<int>(startWatchdogSeconds))}});
  setOutcome(TakeOutcome::workerStartTimeout);
  recoverWorker("Local model startup timed out");
}

}  // namespace tavrin
