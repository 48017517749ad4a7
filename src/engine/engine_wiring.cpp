// Hands the worker's operations to the controller: its service slots (chained
// where other subsystems share a slot) and the settings buttons' actions.
#include "engine/engine_worker.h"

namespace tavrin {

void wireEngineWorker(Dictation& dictation, EngineWorker& engine) {
  DictationServices& services = dictation.services;
  services.startWorker = [&engine] { engine.startWorker(); };
  services.workerExists = [&engine] { return engine.worker != nullptr; };

  auto blocked = std::move(services.settingsBlocked);
  services.settingsBlocked = [&engine, blocked] { return engine.blocksSettings() || (blocked && blocked()); };

  auto heartbeat = std::move(services.heartbeat);
  services.heartbeat = [&engine, heartbeat] {
    if (heartbeat) heartbeat();
    engine.evaluateIdleMemory();
  };

  auto observers = std::move(services.installLifecycleObservers);
  services.installLifecycleObservers = [&engine, observers] {
    if (observers) observers();
    engine.installMemoryPressureSource(platform::RunLoop::main());
  };

  dictation.registerAction("loadModelNow", [&engine] { engine.loadModelNow(); });
  dictation.registerAction("unloadModel", [&engine] { engine.unloadModel(); });
}

}  // namespace tavrin
