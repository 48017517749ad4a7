// The model memory policy: idle unload under "low-memory", memory pressure,
// wake, the end of setup and the Load and Unload buttons.
#include <algorithm>

#include "engine/engine_worker.h"

#include "platform/system_words.h"

namespace tavrin {
namespace {

std::string policyText(MemoryPolicy policy) { return std::string(rawValue(policy)); }

bool contains(const std::vector<platform::MemoryPressureLevel>& events, platform::MemoryPressureLevel level) {
  return std::find(events.begin(), events.end(), level) != events.end();
}

}  // namespace

// True from the moment a stop begins until it is finished, while a start is waiting, and while a
// worker exists but is not ready yet. performUnload and loadModelNow both refuse to act during
// these phases.
bool EngineWorker::blocksSettings() const {
  return shuttingDownWorker_ || pendingWorkerStart_ || (worker_ && !workerReady_);
}

// The pressure branch comes first and ignores the policy, so a warm model goes too. It catches the
// worker that handleMemoryPressure had to leave alone because a take was being recorded or
// processed when the critical event came.
void EngineWorker::evaluateIdleMemory() {
  mainThread_.check("EngineWorker");
  if (memoryPressureActive_ && !isRecording() && !isBusy() && worker_) {
    context_.log.log(DiagnosticLevel::warn, "model", "unload", {{"reason", DiagnosticValue::s("critical-memory-idle")}});
    shutdownWorker();
    return;
  }
  // A busy answer also clears the idle clock in shouldUnload, so each interruption starts the 60 s
  // again. With the clock started at 100, a check at 130 that finds work moves the earliest unload
  // from 160 to 60 s after the next idle check.
  const bool busy = isRecording() || isBusy() || shuttingDownWorker_ || checksRunning();
  if (idleMemoryPolicy_.shouldUnload(now(), memoryPolicy(), workerReady_, busy)) performUnload("idle-timeout");
}

// Shared by the idle timeout and the Unload button. When a guard refuses, nothing is logged and
// neither the cooldown nor the wake intent changes.
void EngineWorker::performUnload(const std::string& reason) {
  if (!canChangeSettings() || blocksSettings() || context_.preview || !worker_) return;
  context_.log.log(DiagnosticLevel::info, "model", "unload",
             {{"reason", DiagnosticValue::s(reason)}, {"memory_policy", DiagnosticValue::s(policyText(memoryPolicy()))}});
  // Drops a preload still owed from a wake, which would otherwise load the model again right after
  // this unload.
  wakePreloadPending_ = false;
  // Starts the 15 s cooldown. The reset() inside shutdownWorker clears just the idle start, so the
  // cooldown survives it: an unload at 200 keeps the clock from starting before 215.
  idleMemoryPolicy_.unloaded(now());
  shutdownWorker();
  setOutcome(TakeOutcome::idle);
  showStatus("Model unloaded", "It loads again on your next recording", StatusTone::ready);
}

void EngineWorker::handleMemoryPressure(const std::vector<platform::MemoryPressureLevel>& events) {
  mainThread_.check("EngineWorker");
  using Level = platform::MemoryPressureLevel;
  const std::string previous = memoryPressureLevel_;
  std::optional<Level> level;
  // Several levels may arrive together, and the most severe one wins: normal with critical counts
  // as critical.
  if (contains(events, Level::critical)) {
    level = Level::critical;
  } else if (contains(events, Level::warning)) {
    level = Level::warning;
  } else if (contains(events, Level::normal)) {
    level = Level::normal;
  }
  // An empty list keeps the last level and flag, and the comparison with the previous level then
  // ends the call without a log entry.
  if (level) {
    memoryPressureLevel_ = platform::memoryPressureLevelName(*level);
    // Warning clears the flag just as normal does, so after critical it already lets a wake
    // preload go ahead.
    memoryPressureActive_ = *level == Level::critical;
    systemNote("VemoVantle memory pressure: %s", memoryPressureLevel_.c_str());
    // Runs before the check for an unchanged level, so a repeated critical event can still unload
    // a worker that has become idle since the first one.
    if (memoryPressureActive_ && !isRecording() && !isBusy() && worker_) {
      context_.log.log(DiagnosticLevel::warn, "model", "unload", {{"reason", DiagnosticValue::s("critical-memory")}});
      shutdownWorker();
      showStatus(platform::SystemWords::say("Your Mac is low on memory"), lowMemoryHint, StatusTone::problem);
    }
  }
  if (memoryPressureLevel_ == previous) return;
  // shutdownWorker detaches worker_ at once, so model_loaded is already false here when this event
  // caused the unload.
  context_.log.log(memoryPressureActive_ ? DiagnosticLevel::warn : DiagnosticLevel::info, "memory", "pressure",
             {{"level", DiagnosticValue::s(memoryPressureLevel_)},
              {"previous", DiagnosticValue::s(previous)},
              {"recording", DiagnosticValue::b(isRecording())},
              {"busy", DiagnosticValue::b(isBusy())},
              {"model_loaded", DiagnosticValue::b(worker_ != nullptr)}});
}

void EngineWorker::handleWake() {
  const MemoryPolicy policy = memoryPolicy();
  context_.log.log(DiagnosticLevel::info, "system", "wake", {{"memory_policy", DiagnosticValue::s(policyText(policy))}});
  if (hooks_.systemAwoke) hooks_.systemAwoke();
  showStatus("Ready", readyHint(), StatusTone::ready);
  // Assigned rather than only raised: waking under low-memory also cancels an intent left from an
  // earlier wake. It must be set before the attempt below, which does nothing without it.
  wakePreloadPending_ = policy == MemoryPolicy::warm;
  prewarmAfterWakeIfSafe();
}

void EngineWorker::prewarmAfterWakeIfSafe() {
  if (context_.preview) {
    wakePreloadPending_ = false;
    return;
  }
  if (!consumeWarmWakeIntentIfSafe()) return;
  context_.log.log(DiagnosticLevel::info, "model", "load", {{"reason", DiagnosticValue::s("wake")}});
  startWorker();
}

// Has three outcomes: the intent is cancelled, kept for a later call, or used up. It answers true
// only when the caller should start a worker now.
bool EngineWorker::consumeWarmWakeIntentIfSafe() {
  if (!wakePreloadPending_) return false;
  if (memoryPolicy() != MemoryPolicy::warm || terminating()) {
    wakePreloadPending_ = false;
    return false;
  }
  const bool otherWork = hooks_.previewOrMicrophoneTest && hooks_.previewOrMicrophoneTest();
  // These obstacles pass, so the intent stays set and a later call can still act on it. A changed
  // policy or termination, handled above, cancels it for good.
  if (systemSuspended() || memoryPressureActive_ || isRecording() || otherWork || isBusy()) return false;
  // Used up even when a worker exists or a start is already waiting, since either one fulfils the
  // intent.
  wakePreloadPending_ = false;
  if (worker_) return false;
  return !pendingWorkerStart_;
}

void EngineWorker::engineBecameReady() {
  context_.log.log(DiagnosticLevel::info, "setup", "engine-ready");
  std::optional<std::string> edition = hooks_.setupEdition ? hooks_.setupEdition() : std::nullopt;
  // Without an edition from setup, a missing isLite hook counts as "pro". The result becomes part
  // of the preference key, such as "licenceAccepted.lite".
  if (!edition) edition = (hooks_.isLite && hooks_.isLite()) ? "lite" : "pro";
  context_.preferences.set("licenceAccepted." + *edition, true);
  const bool installedPunctuation = hooks_.setupInstalledPunctuation && hooks_.setupInstalledPunctuation();
  // Only ever switches punctuation on; a setup that did not install it leaves the preference as it
  // was.
  if (installedPunctuation && !punctuationEnabled()) {
    context_.preferences.set("punctuationEnabled", true);
    context_.log.log(DiagnosticLevel::info, "settings", "change",
               {{"key", DiagnosticValue::s("punctuationEnabled")}, {"value", DiagnosticValue::b(true)}});
  }
  showStatus("Ready", readyHint(), StatusTone::ready);
  if (memoryPolicy() == MemoryPolicy::warm && !worker_) startWorker();
}

void EngineWorker::loadModelNow() {
  if (!canChangeSettings() || blocksSettings() || context_.preview) return;
  context_.log.log(DiagnosticLevel::info, "model", "load", {{"reason", DiagnosticValue::s("user")}});
  // recoverWorker asks this budget before it restarts a failed worker, so a load requested by the
  // user can be followed by an automatic restart again.
  recoveryBudget_.reset();
  startWorker();
}

void EngineWorker::unloadModel() { performUnload("user"); }

void EngineWorker::installMemoryPressureSource(std::shared_ptr<const platform::SystemFactsSource> machine,
                                               platform::RunLoop& loop) {
  if (pressureSource_) pressureSource_->cancel();
  pressureSource_ = std::make_unique<platform::MemoryPressureSource>(std::move(machine), loop);
  // The handler holds a raw this, so it first checks that alive_ still exists. It is set before
  // resume(), so that no event can arrive without a handler.
  std::weak_ptr<bool> alive = alive_;
  pressureSource_->setEventHandler([this, alive](platform::MemoryPressureLevel level) {
    if (alive.lock()) handleMemoryPressure({level});
  });
  pressureSource_->resume();
}

}  // namespace tavrin
