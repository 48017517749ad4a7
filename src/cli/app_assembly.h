// AppAssembly: the subsystems that stand beside the controller for the
// application's lifetime (shortcuts, engine worker), joined to it through the
// controller's service slots. Built once before the event loop runs; its
// members live as long as the controller.
#pragma once

#include <memory>

#include "controller/dictation.h"
#include "engine/engine_worker.h"
#include "platform/keyboard/keyboard.h"
#include "shortcut/dictation_shortcuts.h"

namespace tavrin {

struct AppAssembly {
  std::unique_ptr<DictationShortcuts> shortcuts;
  std::unique_ptr<EngineWorker> engine;
};

// Builds the subsystems and wires them into `controller.services`.
std::unique_ptr<AppAssembly> assembleApplication(Dictation& controller, platform::Keyboard& keyboard);

}  // namespace tavrin
