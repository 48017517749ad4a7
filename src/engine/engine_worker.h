// EngineWorker: the controller's speech engine worker, one long-lived sandboxed
// child process speaking JSON lines. It holds the worker's state for the
// controller (`Dictation`) and runs its life: launch under the sandbox tool,
// the line protocol in both directions, the start watchdog and the
// process-group check, the stop that reclaims the whole group, recovery with a
// one-restart-per-take budget, the copy of the worker's error log, and the
// model memory policy (idle unload, memory pressure, wake).
//
// Rules:
// - Everything here runs on the main thread. Output is read on a reader thread
//   and the exit is seen on a background thread; both only post to the main
//   queue, carrying the process they belong to, and are dropped there unless
//   that process is still `worker`.
// - The worker's exit is handled only after its standard output was read to
//   the end (bounded by `Options::exitDrainGrace`), so a last reply is never lost.
// - Writes to the worker never block the main thread and never raise SIGPIPE.
// - The sandbox tool is the setting "SANDBOX" (environment
//   VEMO_DICTATION_SANDBOX, then the app config), by default "tavrin-sandbox"
//   beside the running executable.
// - Operations of subsystems not wired here come in through `hooks`; an empty
//   hook gives the neutral answer named beside it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controller/dictation.h"
#include "engine/idle_memory_policy.h"
#include "engine/worker_input.h"
#include "engine/worker_protocol.h"
#include "engine/worker_reclaim.h"
#include "platform/memory_pressure.h"
#include "platform/process.h"
#include "platform/process_pipe_reader.h"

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
  static constexpr const char* lastErrorFileName = "last-error.log";
  static constexpr const char* lowMemoryHint = "Close a few apps, then try again";

  struct Hooks {
    std::function<void()> startManagedAI;
    std::function<bool()> punctuationEnabled;          // none: preference "punctuationEnabled"
    std::function<std::string()> preserveFailedAudio;  // none: "" (nothing kept)
    std::function<void()> cleanup;                     // the take's clean-up
    std::function<void()> clearCalibrationFolder;
    std::function<bool()> previewOrMicrophoneTest;     // none: false
    std::function<std::optional<std::string>()> setupEdition;  // none: no edition
    std::function<bool()> setupInstalledPunctuation;   // none: false
    std::function<bool()> isLite;                      // none: false
    // Every parsed reply object after the launch's own handling of "ready".
    // None: a "ready" line gets the plain ready status, other replies are dropped.
    std::function<void(const platform::Json&)> workerMessage;
  };

  struct Options {
    std::optional<std::filesystem::path> temporaryRoot;  // none: the user's temporary folder
    ReclaimTimings reclaim;
    double exitDrainGrace = 2.0;  // real seconds to wait for the output's end after an exit
  };

  explicit EngineWorker(Dictation& dictation);
  EngineWorker(Dictation& dictation, Options options);
  ~EngineWorker();
  EngineWorker(const EngineWorker&) = delete;
  EngineWorker& operator=(const EngineWorker&) = delete;

  Dictation& dictation;
  Hooks hooks;

  // ---- Worker state ----
  std::shared_ptr<platform::Process> worker;
  std::shared_ptr<WorkerInputPipe> workerInput;
  std::shared_ptr<platform::PipeReader> workerOutput;
  std::shared_ptr<WorkerErrorLog> workerErrors;
  std::optional<std::filesystem::path> workerDirectory;
  std::string workerBuffer;
  bool workerReady = false;
  double workerWarmup = 0;
  std::function<bool(const platform::Json&)> workerLineSink;
  std::optional<pid_t> verifiedWorkerGroup;
  bool shuttingDownWorker = false;
  bool pendingWorkerStart = false;
  std::vector<std::function<void()>> shutdownCompletions;
  bool shutdownReclaimed = true;
  IdleMemoryPolicy idleMemoryPolicy;
  WorkerRecoveryBudget recoveryBudget;
  bool processingActivity = false;  // the platform has no activity tokens; a flag stands in
  bool memoryPressureActive = false;
  std::string memoryPressureLevel = "normal";
  bool wakePreloadPending = false;
  std::unique_ptr<platform::MemoryPressureSource> pressureSource;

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
  bool consumeWarmWakeIntentIfSafe();
  void prewarmAfterWakeIfSafe();
  void engineBecameReady();
  void loadModelNow();
  void unloadModel();
  void installMemoryPressureSource(platform::RunLoop& loop);

  // Reasons of this subsystem why settings may not change now.
  bool blocksSettings() const;
  void beginProcessingActivity();
  void endProcessingActivity();
  std::string requestID() const;

 private:
  struct Session;

  void launch();
  void failLaunch(const std::string& message);
  void workerMessage(const platform::Json& object);
  void plainReady(const platform::Json& object);
  void handleOutput(const std::shared_ptr<platform::Process>& process, std::string chunk);
  void handleOutputEnd(const std::shared_ptr<platform::Process>& process);
  void exitSeen(const std::shared_ptr<platform::Process>& process, const platform::ExitStatus& status);
  void handleExit(const std::shared_ptr<platform::Process>& process);
  void handleStartTimeout(const std::shared_ptr<platform::Process>& process);
  void finishShutdown(bool reclaimed);
  void runCompletions();
  std::optional<std::filesystem::path> errorLogPath() const;
  double now() const;

  Options options_;
  std::shared_ptr<Session> session_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Puts the worker's operations into the controller's service slots and actions.
void wireEngineWorker(Dictation& dictation, EngineWorker& engine);

}  // namespace tavrin
