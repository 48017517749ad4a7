// The composition root's setup wiring: builds the first-run setup coordinator
// with the controller's log, status line, preview flag, shortcut and the
// engine's "became ready", registers the "showSetup" action, and gives the
// controller its launch step, its reopen and its termination hook.
#pragma once

#include <memory>

#include "controller/dictation.h"
#include "engine/engine_worker.h"
#include "setup/setup_coordinator.h"

namespace tavrin {

std::unique_ptr<SetupCoordinator> makeSetup(Dictation& controller, EngineWorker& engine);

// The modal question before the setup tool replaces a differing engine configuration.
bool confirmReplacingEngineConfiguration(const std::string& message);

}  // namespace tavrin
