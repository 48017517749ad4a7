/*
 * Assembles the update check from optional inputs, filling in the main loop and shared log where
 * none is given. Building it starts no check; that waits for startUpdateChecks or the menu action,
 * which both pass straight to UpdateChecks.
 */
#include "app/update_wiring.h"

#include "foundation/diagnostics_log.h"
#include "platform/bundle.h"

namespace tavrin {

UpdateWiring::UpdateWiring(UpdateWiringInputs inputs)
    : loop_(inputs.loop != nullptr ? *inputs.loop : platform::RunLoop::main()) {
  DiagnosticsLog& log = inputs.log != nullptr ? *inputs.log : DiagnosticsLog::shared();
  UpdateChecksHooks hooks;
  hooks.isTakeActive = std::move(inputs.isTakeActive);
  hooks.openSettingsOnPage = std::move(inputs.openSettingsOnPage);
  hooks.toggleSetting = std::move(inputs.toggleSetting);
  hooks.log = UpdateChecks::logTo(log);
  UpdateChecksOptions options;
  options.loop = &loop_;
  options.clock = inputs.clock;
  options.runKind = inputs.runKind;
  options.bundleVersion = std::move(inputs.bundleVersion);
  checks_ = std::make_unique<UpdateChecks>(std::move(inputs.preferences), std::move(hooks), std::move(options));
  // The client must exist before liveFetch is given a reference to it.
  client_ = std::make_unique<platform::HttpClient>(loop_);
  if (inputs.runKind == UpdateRunKind::normal) checks_->installLiveFetch(UpdateChecks::liveFetch(*client_));
}

// The fetch held by the checks refers to the client, so the client is ended explicitly while the
// checks still exist to be called.
UpdateWiring::~UpdateWiring() { client_.reset(); }

std::optional<std::string> UpdateWiring::mainBundleVersion() {
  return platform::Bundle::main().infoString("VemoVantleVersion");
}

void UpdateWiring::startUpdateChecks() { checks_->startUpdateChecks(); }

void UpdateWiring::checkForUpdatesFromMenu() { checks_->checkForUpdatesFromMenu(); }

}  // namespace tavrin
