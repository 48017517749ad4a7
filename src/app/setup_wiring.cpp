/*
 * Joins the setup coordinator and the controller in both directions. Hooks let the coordinator
 * reach the controller and engine, while service slots and the "showSetup" action let the
 * controller call back into the coordinator. Both directions hold plain references, so the
 * controller and engine must outlive the coordinator, and the caller must keep the returned object
 * alive for as long as those services can be called.
 */
#include "app/setup_wiring.h"

#include "foundation/diagnostics_log.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "setup_window/setup_window_controller.h"

namespace tavrin {

namespace {

// Quitting waits this long for setup runs to end before the process goes.
constexpr double terminationBound = 6.0;

}  // namespace

// Blocks in a modal alert until answered. The message goes through the log's redaction before it
// is shown, and any result but 1000 returns false, which keeps the existing file.
bool confirmReplacingEngineConfiguration(const std::string& message) {
  platform::Alert alert;
  alert.messageText = "Replace the existing engine configuration?";
  alert.informativeText = DiagnosticsLog::redact(message) + "\n\nThe old file is kept as a .bak copy next to it.";
  alert.addButton("Replace");
  alert.addButton("Keep existing");
  platform::Application::shared().activate();
  return alert.runModal() == 1000;
}

std::unique_ptr<SetupCoordinator> makeSetup(Dictation& controller, EngineWorker& engine) {
  SetupCoordinator::Hooks hooks;
  hooks.log = [&controller](DiagnosticLevel level, const std::string& event, const DiagnosticFields& fields) {
    controller.diag.log(level, "setup", event, fields);
  };
  hooks.showStatus = [&controller](const std::string& headline, const std::string& hint, StatusTone tone,
                                   const std::optional<std::string>& action) {
    controller.refresh(headline, hint, tone, action);
  };
  hooks.problem.hold = [&controller](const std::string& headline, const std::string& hint, StatusTone tone,
                                     const std::optional<std::string>& action) {
    // Holding and clearing name the same ProblemHolder::setup, so change the two together.
    controller.holdProblem(ProblemHolder::setup, StatusBase{headline, hint, tone, action});
  };
  hooks.problem.clear = [&controller] { controller.clearProblem(ProblemHolder::setup); };
  hooks.previewOnly = [&controller] { return controller.isPreview(); };
  hooks.engineBecameReady = [&engine] { engine.engineBecameReady(); };
  hooks.primaryShortcut = [&controller] { return controller.primaryShortcut().json(); };
  hooks.makeWindow = [&controller](SetupFlow& flow) -> std::unique_ptr<SetupWindowPort> {
    SetupWindowController::Hooks windowHooks;
    windowHooks.exportDiagnostics = [&controller] { controller.perform("exportDiagnostics"); };
    // These services are read when the window is made, not when makeSetup runs, so they must be
    // filled by then.
    windowHooks.desktopKeyPhrase = controller.services.shortcuts.desktopKeyPhrase;
    windowHooks.typingConsent = controller.services.target.typingConsent;
    windowHooks.askTypingConsentAgain = controller.services.target.askTypingConsentAgain;
    return std::make_unique<SetupWindowController>(flow, std::move(windowHooks), controller.machine());
  };
  hooks.confirmReplace = confirmReplacingEngineConfiguration;
  auto setup = std::make_unique<SetupCoordinator>(controller.paths, std::move(hooks));
  // The reference stays good after the return, because moving the unique_ptr does not move the
  // coordinator.
  SetupCoordinator& coordinator = *setup;
  controller.services.setup.launchSetupCheck = [&coordinator] { coordinator.launchSetupCheck(); };
  controller.services.setup.cancelRunners = [&coordinator] { coordinator.cancelRunnersAndWait(terminationBound); };
  // Asking goes through window() and treats null as not visible, whereas presenting uses
  // ensureWindow().
  controller.services.setup.windowVisible = [&coordinator] {
    return coordinator.window() != nullptr && coordinator.window()->visible();
  };
  controller.services.setup.installedEdition = [&coordinator] { return coordinator.flow().edition(); };
  controller.services.setup.installedPunctuation = [&coordinator] { return coordinator.flow().punctuation(); };
  controller.services.windows.presentSetupWindow = [&coordinator] { coordinator.ensureWindow().present(); };
  controller.registerAction("showSetup", [&coordinator] { coordinator.showSetup(); });
  controller.services.windows.setupAcceptsPractice = [&coordinator] {
    return coordinator.window() != nullptr && coordinator.window()->acceptsPractice();
  };
  return setup;
}

}  // namespace tavrin
