// The model memory policy: idle unload under "low-memory", memory pressure,
// wake, the end of setup and the Load and Unload buttons.
#include <algorithm>

#include "engine/engine_worker.h"

namespace tavrin {
namespace {

std::string policyText(MemoryPolicy policy) { return std::string(rawValue(policy)); }

bool contains(const std::vector<platform::MemoryPressureLevel>& events, platform::MemoryPressureLevel level) {
  return std::find(events.begin(), events.end(), level) != events.end();
}

}  // namespace

bool EngineWorker::blocksSettings() const {
  return shuttingDownWorker || pendingWorkerStart || (worker && !workerReady);
}

void EngineWorker::evaluateIdleMemory() {
  Dictation& d = dictation;
  if (memoryPressureActive && !d.recording() && !d.child() && worker) {
    d.diag.log(DiagnosticLevel::warn, "model", "unload", {{"reason", DiagnosticValue::s("critical-memory-idle")}});
    shutdownWorker();
    return;
  }
  const bool busy = d.recording() || d.child() || shuttingDownWorker || d.checks.syntheticPending || d.checks.testing;
  if (idleMemoryPolicy.shouldUnload(now(), d.memoryPolicy(), workerReady, busy)) performUnload("idle-timeout");
}

void EngineWorker::performUnload(const std::string& reason) {
  Dictation& d = dictation;
  if (!d.canChangeSettings() || blocksSettings() || d.isPreview() || !worker) return;
  d.diag.log(DiagnosticLevel::info, "model", "unload",
             {{"reason", DiagnosticValue::s(reason)}, {"memory_policy", DiagnosticValue::s(policyText(d.memoryPolicy()))}});
  wakePreloadPending = false;
  idleMemoryPolicy.unloaded(now());
  shutdownWorker();
  d.take.lastOutcome = "idle";
  d.refresh("Model unloaded", "It loads again on your next recording", StatusTone::ready);
}

void EngineWorker::handleMemoryPressure(const std::vector<platform::MemoryPressureLevel>& events) {
  using Level = platform::MemoryPressureLevel;
  Dictation& d = dictation;
  const std::string previous = memoryPressureLevel;
  std::optional<Level> level;
  if (contains(events, Level::critical)) {
    level = Level::critical;
  } else if (contains(events, Level::warning)) {
    level = Level::warning;
  } else if (contains(events, Level::normal)) {
    level = Level::normal;
  }
  if (level) {
    memoryPressureLevel = platform::memoryPressureLevelName(*level);
    memoryPressureActive = *level == Level::critical;
    systemNote("VemoVantle memory pressure: %s", memoryPressureLevel.c_str());
    if (memoryPressureActive && !d.recording() && !d.child() && worker) {
      d.diag.log(DiagnosticLevel::warn, "model", "unload", {{"reason", DiagnosticValue::s("critical-memory")}});
      shutdownWorker();
      d.refresh("Your Mac is low on memory", lowMemoryHint, StatusTone::problem);
    }
  }
  if (memoryPressureLevel == previous) return;
  d.diag.log(memoryPressureActive ? DiagnosticLevel::warn : DiagnosticLevel::info, "memory", "pressure",
             {{"level", DiagnosticValue::s(memoryPressureLevel)},
              {"previous", DiagnosticValue::s(previous)},
              {"recording", DiagnosticValue::b(d.recording())},
              {"busy", DiagnosticValue::b(d.child())},
              {"model_loaded", DiagnosticValue::b(worker != nullptr)}});
}

void EngineWorker::handleWake() {
  Dictation& d = dictation;
  const MemoryPolicy policy = d.memoryPolicy();
  d.diag.log(DiagnosticLevel::info, "system", "wake", {{"memory_policy", DiagnosticValue::s(policyText(policy))}});
  d.lifecycle.systemSuspended = false;
  d.refresh("Ready", d.readyHint(), StatusTone::ready);
  wakePreloadPending = policy == MemoryPolicy::warm;
  prewarmAfterWakeIfSafe();
}

void EngineWorker::prewarmAfterWakeIfSafe() {
  if (dictation.isPreview()) {
    wakePreloadPending = false;
    return;
  }
  if (!consumeWarmWakeIntentIfSafe()) return;
  dictation.diag.log(DiagnosticLevel::info, "model", "load", {{"reason", DiagnosticValue::s("wake")}});
  startWorker();
}

bool EngineWorker::consumeWarmWakeIntentIfSafe() {
  Dictation& d = dictation;
  if (!wakePreloadPending) return false;
  if (d.memoryPolicy() != MemoryPolicy::warm || d.lifecycle.terminating) {
    wakePreloadPending = false;
    return false;
  }
  const bool otherWork = hooks.previewOrMicrophoneTest && hooks.previewOrMicrophoneTest();
  if (d.lifecycle.systemSuspended || memoryPressureActive || d.recording() || otherWork || d.child()) return false;
  wakePreloadPending = false;
  if (worker) return false;
  return !pendingWorkerStart;
}

void EngineWorker::engineBecameReady() {
  Dictation& d = dictation;
  d.diag.log(DiagnosticLevel::info, "setup", "engine-ready");
  std::optional<std::string> edition = hooks.setupEdition ? hooks.setupEdition() : std::nullopt;
  if (!edition) edition = (hooks.isLite && hooks.isLite()) ? "lite" : "pro";
  d.preferences.set("licenceAccepted." + *edition, true);
  const bool installedPunctuation = hooks.setupInstalledPunctuation && hooks.setupInstalledPunctuation();
  if (installedPunctuation && !punctuationEnabled()) {
    d.preferences.set("punctuationEnabled", true);
    d.diag.log(DiagnosticLevel::info, "settings", "change",
               {{"key", DiagnosticValue::s("punctuationEnabled")}, {"value", DiagnosticValue::b(true)}});
  }
  d.refresh("Ready", d.readyHint(), StatusTone::ready);
  if (d.memoryPolicy() == MemoryPolicy::warm && !worker) startWorker();
}

void EngineWorker::loadModelNow() {
  Dictation& d = dictation;
  if (!d.canChangeSettings() || blocksSettings() || d.isPreview()) return;
  d.diag.log(DiagnosticLevel::info, "model", "load", {{"reason", DiagnosticValue::s("user")}});
  recoveryBudget.reset();
  startWorker();
}

void EngineWorker::unloadModel() { performUnload("user"); }

void EngineWorker::installMemoryPressureSource(platform::RunLoop& loop) {
  if (pressureSource) pressureSource->cancel();
  pressureSource = std::make_unique<platform::MemoryPressureSource>(loop);
  std::weak_ptr<bool> alive = alive_;
  pressureSource->setEventHandler([this, alive](platform::MemoryPressureLevel level) {
    if (alive.lock()) handleMemoryPressure({level});
  });
  pressureSource->resume();
}

}  // namespace tavrin
