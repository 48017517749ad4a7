// EngineWorker: the speech engine worker, one long-lived sandboxed child
// process speaking JSON lines. It runs the worker's life: launch under the
// sandbox tool, the line protocol in both directions, the start watchdog and
// the process-group check, the stop that reclaims the whole group, recovery
// with a one-restart-per-take budget, the copy of the worker's error log, and
// the model memory policy (idle unload, memory pressure, wake).
//
// It knows nothing of the controller: what it needs arrives as a `Context`
// (log, clock, preferences, paths) and `Hooks` (the status line, the take's
// facts), and the take's reply handling as `TakeHooks`. An empty hook gives
// the neutral answer named beside it.
//
// Rules:
// - Everything here runs on the main thread. Output is read on a reader thread
//   and the exit is seen on a background thread; both only post to the main
//   queue, carrying the process they belong to, and are dropped there unless
//   that process is still the worker. That background work (the exit
//   observer, a stop's reclaim) is counted in `background_`, and the destructor
//   kills what it waits on and joins it, so none of it outlives the worker or
//   the log it writes to.
// - The worker's exit is handled only after its standard output was read to
//   the end (bounded by `Options::exitDrainGrace`), so a last reply is never lost.
// - An output line that cannot be read, or is longer than a reply can be, is
//   logged by its length only; a start or a request waiting on it is ended at
//   once through recovery instead of waiting for its deadline.
// - Writes to the worker never block the main thread and never raise SIGPIPE.
// - The sandbox tool is the setting "SANDBOX" (environment
//   VEMO_DICTATION_SANDBOX, then the app config), by default "tavrin-sandbox"
//   beside the running executable.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "foundation/dictation_paths.h"
#include "foundation/kept_recording.h"
#include "foundation/status_sink.h"
#include "foundation/take_outcome.h"
#include "engine/memory_policy.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/preferences.h"
#include "engine/idle_memory_policy.h"
#include "engine/worker_input.h"
#include "engine/worker_line_reader.h"
#include "engine/worker_protocol.h"
#include "engine/worker_reclaim.h"
#include "platform/memory_pressure.h"
#include "platform/process.h"
#include "platform/process_pipe_reader.h"
#include "platform/thread_checker.h"

namespace tavrin {

// The worker's standard-error file, closed once by whichever side gets there first.
class WorkerErrorLog {
 public:
  explicit WorkerErrorLog(int fd) : fd_(fd) {}
  ~WorkerErrorLog() { close(); }
  WorkerErrorLog(const WorkerErrorLog&) = delete;
  WorkerErrorLog& operator=(const WorkerErrorLog&) = delete;
  int fd() const;
  void close();

 private:
  mutable std::mutex mutex_;
  int fd_;
};

class EngineWorker {
 public:
  static constexpr double startWatchdogSeconds = 150;
  static constexpr double groupCheckSeconds = 0.1;
  static constexpr std::size_t lastErrorTailBytes = 262'144;
  static constexpr double backgroundJoinSeconds = 15;  // bound on the destructor's join
  static constexpr const char* lastErrorFileName = "last-error.log";
  static constexpr std::size_t engineConfigLimit = 1'048'576;  // as the configuration reader
  static constexpr const char* lowMemoryHint = "Close a few apps, then try again";

  // What the worker reads of the process around it; all outlive the worker.
  struct Context {
    DiagnosticsLog& log;
    platform::Clock& clock;
    platform::Preferences& preferences;
    const DictationPaths& paths;
    bool preview = false;  // a preview run: never loads or unloads on its own
  };

  // The controller's side: the status line and the facts of the take.
  struct Hooks {
    StatusSink showStatus;                              // none: nothing shown
    // A take lost to the worker: it stands until the next take, over the restart's "Ready"; none: showStatus.
    StatusSink showFailure;
    std::function<std::string()> readyHint;            // none: ""
    std::function<bool()> isRecording;                 // none: false
    std::function<bool()> isBusy;                      // a request is in flight; none: false
    std::function<void()> endBusy;                     // the request in flight is over
    std::function<MemoryPolicy()> memoryPolicy;        // none: warm
    std::function<void(TakeOutcome)> setOutcome;       // the take's outcome changed
    std::function<std::string()> takeLogID;            // none: ""
    std::function<void()> renewTake;                   // replies on their way become stale
    std::function<void(LocalDiagnostic)> recordDiagnostic;
    std::function<bool()> canChangeSettings;           // none: true
    std::function<bool()> terminating;                 // none: false
    std::function<bool()> systemSuspended;             // none: false
    std::function<void()> systemAwoke;                 // the system woke: no longer suspended
    std::function<bool()> checksRunning;               // a synthetic check or a test; none: false
    std::function<void()> endCalibration;              // a calibration take is over
    std::function<std::string()> asrProfile;           // none: "unknown"
    std::function<std::optional<std::string>()> gemmaEndpoint;  // none: not configured
    std::function<void()> startManagedAI;
    std::function<bool()> punctuationEnabled;          // none: preference "punctuationEnabled"
    std::function<void()> clearCalibrationFolder;
    std::function<bool()> previewOrMicrophoneTest;     // none: false
    std::function<std::optional<std::string>()> setupEdition;  // none: no edition
    std::function<bool()> setupInstalledPunctuation;   // none: false
    std::function<bool()> isLite;                      // none: false
  };

  // The take's side, installed by the take once it exists.
  struct TakeHooks {
    std::function<KeptRecording()> preserveFailedAudio;  // none: nothing kept
    std::function<void()> cleanup;                     // the take's clean-up
    // Every parsed reply object after the worker's own handling of "ready".
    // None: a "ready" line gets the plain ready status, other replies are dropped.
    std::function<void(const platform::Json&)> workerMessage;
  };

  // Why the last start failed, as the status line says it; the take that
  // waited on that start says it too.
  struct StartProblem {
    std::string headline;
    std::string hint;
  };

  struct Options {
    std::optional<std::filesystem::path> temporaryRoot;  // none: the user's temporary folder
    ReclaimOptions reclaim;
    double exitDrainGrace = 2.0;  // real seconds to wait for the output's end after an exit
  };

  EngineWorker(Context context, Hooks hooks);
  EngineWorker(Context context, Hooks hooks, Options options);
  ~EngineWorker();
  EngineWorker(const EngineWorker&) = delete;
  EngineWorker& operator=(const EngineWorker&) = delete;

  void setTakeHooks(TakeHooks hooks) { takeHooks_ = std::move(hooks); }

  // ---- Worker state (read only) ----
  const std::shared_ptr<platform::Process>& worker() const { return worker_; }
  bool workerReady() const { return workerReady_; }
  const std::optional<std::filesystem::path>& workerDirectory() const { return workerDirectory_; }
  const std::optional<pid_t>& verifiedWorkerGroup() const { return verifiedWorkerGroup_; }
  bool shuttingDown() const { return shuttingDownWorker_; }
  bool pendingStart() const { return pendingWorkerStart_; }
  bool shutdownReclaimed() const { return shutdownReclaimed_; }
  bool processingActivity() const { return processingActivity_; }
  bool memoryPressureActive() const { return memoryPressureActive_; }
  const std::string& memoryPressureLevel() const { return memoryPressureLevel_; }
  double unloadCooldownUntil() const { return idleMemoryPolicy_.cooldownUntil; }
  bool wakePreloadPending() const { return wakePreloadPending_; }
  bool restartSpent() const { return recoveryBudget_.attempted; }
  std::optional<double> idleSince() const { return idleMemoryPolicy_.idleSince; }
  std::size_t pendingInputBytes() const;
  double warmupSeconds() const { return workerWarmup_; }
  // The worker can take a request line now (a running worker or a line sink).
  bool canWriteLines() const;
  // Why the last start failed; none once a worker process was started.
  const std::optional<StartProblem>& startProblem() const { return startProblem_; }

  // ---- Seams for self-tests and tests ----
  // Lines go to `sink` instead of a process; the worker counts as ready and
  // `folder`, when given, stands in for its folder; a `starting` sink waits
  // for a "ready" line. A null sink sends lines to the process again; with
  // no process, no worker is ready and none has a folder.
  enum class SinkState { ready, starting };
  void useLineSink(std::function<bool(const platform::Json&)> sink,
                   std::optional<std::filesystem::path> folder = std::nullopt, SinkState state = SinkState::ready);
  bool usesLineSink() const { return static_cast<bool>(workerLineSink_); }
  // One parsed line from the worker, as if read from its output.
  void receive(const platform::Json& object);
  // Bytes of a line sink's peer, in chunks of any size, through the same line
  // reader and handling as a worker process's output. Ignored without a sink.
  void receiveOutput(std::string_view chunk);
  // The take used its one automatic restart.
  void spendRestartBudget() { recoveryBudget_.attempted = true; }
  // A result arrived: the next failure may restart the worker again.
  void resetRestartBudget() { recoveryBudget_.reset(); }
  // A stop that could not reclaim the worker's processes (it cannot be forced here).
  void markUnreclaimed() { shutdownReclaimed_ = false; }
  // A stop in progress, as settings changes see it (no process is touched).
  void markShuttingDown(bool stopping) { shuttingDownWorker_ = stopping; }

  // ---- Launch and lines ----
  void startWorker();
  bool writeWorkerLine(const platform::Json& object);
  void observeWorkerGroup(const std::shared_ptr<platform::Process>& process);
  std::string sandboxTool() const;
  WorkerLaunchPlan launchPlan(const std::filesystem::path& folder) const;
  bool punctuationEnabled() const;
  std::string asrProfile() const;

  // ---- Stop ----
  void shutdownWorker(std::function<void()> completion = {});

  // ---- Failures ----
  void recoverWorker(const std::string& reason);
  void saveWorkerError();

  // ---- Memory policy ----
  void evaluateIdleMemory();
  void performUnload(const std::string& reason);
  void handleMemoryPressure(const std::vector<platform::MemoryPressureLevel>& events);
  void handleWake();
  // The Mac goes to sleep: a warm load promised for the last wake no longer stands.
  void systemWillSleep() { wakePreloadPending_ = false; }
  bool consumeWarmWakeIntentIfSafe();
  void prewarmAfterWakeIfSafe();
  void engineBecameReady();
  void loadModelNow();
  void unloadModel();
  void installMemoryPressureSource(std::shared_ptr<const platform::SystemFactsSource> machine, platform::RunLoop& loop);

  // Reasons of this subsystem why settings may not change now.
  bool blocksSettings() const;
  // A take begins: the idle clock stops and the take gets its restart.
  void takeStarted();
  void beginProcessingActivity();
  void endProcessingActivity();

 private:
  struct Session;

  void launch();
  // A broken engine configuration is logged and moved aside; the worker then runs on its defaults.
  void setAsideBrokenEngineConfig();
  void failLaunch(const std::string& message);
  // A program or file the start needs that is not there or can't run: the
  // status names it instead of a worker that exits at once, again and again.
  bool refuseMissingPart();
  void workerMessage(const platform::Json& object);
  void plainReady(const platform::Json& object);
  // Logs once per launch what the sandbox tool said it holds on this kernel.
  void logSandboxHoldings();
  void badLine(const WorkerLineReader::Line& line);
  // Handles every whole line read so far while `current` holds.
  void handleLines(const std::function<bool()>& current);
  void handleOutput(const std::shared_ptr<platform::Process>& process, std::string chunk);
  void handleOutputEnd(const std::shared_ptr<platform::Process>& process);
  void exitSeen(const std::shared_ptr<platform::Process>& process, const platform::ExitStatus& status);
  void handleExit(const std::shared_ptr<platform::Process>& process);
  void handleStartTimeout(const std::shared_ptr<platform::Process>& process);
  void finishShutdown(bool reclaimed);
  void runCompletions();
  std::optional<std::filesystem::path> errorLogPath() const;
  double now() const;
  std::string requestID() const;

  // Hook answers with their neutral defaults.
  void showStatus(const std::string& headline, const std::string& hint, StatusTone tone,
                  const std::optional<std::string>& action = std::nullopt) const;
  std::string readyHint() const;
  bool isRecording() const;
  bool isBusy() const;
  MemoryPolicy memoryPolicy() const;
  void setOutcome(TakeOutcome outcome) const;
  bool canChangeSettings() const;
  bool terminating() const;
  bool systemSuspended() const;
  bool checksRunning() const;
  void recordDiagnostic(LocalDiagnostic kind) const;

  platform::ThreadChecker mainThread_;  // main thread only: checked in debug builds
  Context context_;
  Hooks hooks_;
  TakeHooks takeHooks_;
  Options options_;

  std::shared_ptr<platform::Process> worker_;
  std::shared_ptr<WorkerInputPipe> workerInput_;
  std::shared_ptr<platform::PipeReader> workerOutput_;
  std::shared_ptr<WorkerErrorLog> workerErrors_;
  std::optional<std::filesystem::path> workerDirectory_;
  WorkerLineReader workerLines_;
  bool workerReady_ = false;
  double workerWarmup_ = 0;
  std::function<bool(const platform::Json&)> workerLineSink_;
  std::optional<pid_t> verifiedWorkerGroup_;
  bool shuttingDownWorker_ = false;
  bool pendingWorkerStart_ = false;
  std::vector<std::function<void()>> shutdownCompletions_;
  bool shutdownReclaimed_ = true;
  IdleMemoryPolicy idleMemoryPolicy_;
  WorkerRecoveryBudget recoveryBudget_;
  bool processingActivity_ = false;  // the platform has no activity tokens; a flag stands in
  bool memoryPressureActive_ = false;
  std::string memoryPressureLevel_ = "normal";
  bool wakePreloadPending_ = false;
  std::unique_ptr<platform::MemoryPressureSource> pressureSource_;
  std::shared_ptr<Session> session_;
  std::optional<StartProblem> startProblem_;
  std::shared_ptr<platform::Process> reclaiming_;  // a stopped worker still being reclaimed
  platform::DispatchGroup background_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
