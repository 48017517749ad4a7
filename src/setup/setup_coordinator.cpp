/*
 * Ties the setup flow, its window and the controller's hooks together. `flow` and `ensureWindow`
 * build their object on demand, and both `showSetup` and the launch check go through them; the
 * flow's callbacks then drive the window and the hooks. Callbacks that use the coordinator or its
 * window hold a weak pointer to `alive_`, which tells a late call that the coordinator is gone.
 */
#include "setup/setup_coordinator.h"

#include "foundation/diagnostics_log.h"
#include "foundation/mac_app_config_heal.h"
#include "setup/setup_process.h"

namespace tavrin {

namespace {

// Until the setup window exists: presenting starts the flow, nothing is drawn.
class HeadlessSetupWindow final : public SetupWindowPort {
 public:
  explicit HeadlessSetupWindow(SetupFlow& flow) : flow_(flow) {}
  // Presenting again once the flow has started does nothing, so a second call does not restart a
  // run.
  void present() override {
    if (!flow_.started()) flow_.start();
  }
  void render() override {}
  void setNoteText(const std::string&) override {}
  void setShortcut(const std::string&) override {}

 private:
  SetupFlow& flow_;
};

}  // namespace

SetupCoordinator::SetupCoordinator(DictationPaths paths, Hooks hooks)
    : paths_(std::move(paths)), hooks_(std::move(hooks)) {}

// Set before the members go, so a callback fired during their destruction finds false or an
// expired pointer and returns.
SetupCoordinator::~SetupCoordinator() { *alive_ = false; }

void SetupCoordinator::log(DiagnosticLevel level, const std::string& event, const DiagnosticFields& fields) {
  if (hooks_.log) hooks_.log(level, event, fields);
}

SetupFlow& SetupCoordinator::flow() {
  if (flow_) return *flow_;
  auto runner = hooks_.makeRunner ? hooks_.makeRunner() : std::make_shared<SetupProcess>();
  flow_ = std::make_unique<SetupFlow>(paths_, std::move(runner));
  std::weak_ptr<bool> alive = alive_;
  flow_->record = [this, alive](const std::string& event, const DiagnosticFields& fields) {
    if (auto held = alive.lock(); held && *held) log(DiagnosticLevel::info, event, fields);
  };
  // Captures a copy of the hook instead of `this`, so it needs no alive check; without a hook the
  // answer is no.
  flow_->confirmReplace = [confirm = hooks_.confirmReplace](const std::string& message) {
    return confirm ? confirm(message) : false;
  };
  flow_->engineReady = [this, alive] {
    auto held = alive.lock();
    if (!held || !*held) return;
    // The prompt is cleared before the next hook runs, so that hook starts with no setup problem
    // standing.
    if (hooks_.problem.clear) hooks_.problem.clear();
    if (hooks_.engineBecameReady) hooks_.engineBecameReady();
  };
  return *flow_;
}

SetupWindowPort& SetupCoordinator::ensureWindow() {
  const std::string shortcut = hooks_.primaryShortcut ? hooks_.primaryShortcut() : std::string();
  if (window_) {
    window_->setShortcut(shortcut);
    window_->render();
    return *window_;
  }
  SetupFlow& made = flow();
  window_ = hooks_.makeWindow ? hooks_.makeWindow(made) : std::make_unique<HeadlessSetupWindow>(made);
  SetupWindowPort* window = window_.get();
  std::weak_ptr<bool> alive = alive_;
  made.changed = [window, alive] {
    if (auto held = alive.lock(); held && *held) window->render();
  };
  window_->setShortcut(shortcut);
  window_->render();
  return *window_;
}

void SetupCoordinator::showSetup() {
  if (previewOnly()) return;
  // Runs before the window is presented, so a finished flow shows the edition that is installed
  // now.
  flow().followInstalledEdition();
  ensureWindow().present();
}

void SetupCoordinator::launchSetupCheck() {
  if (!paths_.bundleMode() || previewOnly()) return;
  if (!paths_.engineInstalled()) {
    holdProblem("Finish setting up Tavrin", "Click here to open setup");
    ensureWindow().present();
    return;
  }
  const std::string data = paths_.setupData();
  // The heal comes before the health check, so the check starts with the repaired config in place.
  if (MacAppConfigHeal::heal(data + "/mac-app.json", paths_.resources(), MacAppConfigHeal::defaultManager())) {
    log(DiagnosticLevel::info, "app-config-healed");
  }
  SetupFlow& current = flow();
  if (current.running() || current.probing()) return;
  std::weak_ptr<bool> alive = alive_;
  current.healthCheck([this, alive](std::optional<std::string> problem) {
    auto held = alive.lock();
    // No problem text means the check passed.
    if (!held || !*held || !problem) return;
    healthFailed(*problem);
  });
}

void SetupCoordinator::healthFailed(const std::string& problem) {
  log(DiagnosticLevel::warn, "health-failed", {{"detail", DiagnosticValue::s(DiagnosticsLog::redact(problem))}});
  holdProblem("Tavrin needs a repair", "Click here to run setup again");
  if (!previewOnly()) ensureWindow().present();
  if (flow_ && flow_->state(SetupPhase::check) == SetupStepState::failed) return;
  // In preview mode no window was made above, so there may be none to carry the note.
  if (window_) {
    window_->setNoteText("Tavrin found a problem when it started. Run setup again to repair it.");
    window_->render();
  }
}

// A worker that cannot run fails on its own too, in either order: its
// transient status must not replace the prompt.
void SetupCoordinator::holdProblem(const std::string& headline, const std::string& hint) {
  const StatusSink& sink = hooks_.problem.hold ? hooks_.problem.hold : hooks_.showStatus;
  if (sink) sink(headline, hint, StatusTone::problem, "showSetup");
}

bool SetupCoordinator::cancelRunnersAndWait(double bound) {
  // A runner from `makeRunner` need not be a `SetupProcess`, so the flow's own one is cancelled
  // directly before the process-wide cancel and wait.
  if (flow_) flow_->cancel();
  return SetupProcess::cancelAllAndWait(bound);
}

}  // namespace tavrin
