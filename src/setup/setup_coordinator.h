// SetupCoordinator: the controller's side of first-run setup. It owns the
// first-run flow (made on first use, on a real runner) and the setup window
// port (made on first use, then kept), opens setup, and runs the launch-time
// check: a fresh home gets "Finish setting up Tavrin" and the window; an
// installed engine gets its app config repaired and a health check, and a
// failed check the repair prompt. Both prompts stand on the status line until
// the engine becomes ready. It reaches the controller only through
// `Hooks`. At termination it cancels every setup runner and waits a bounded
// time for them to end. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/dictation_paths.h"
#include "foundation/diagnostic_value.h"
#include "foundation/standing_status.h"
#include "foundation/status_sink.h"
#include "setup/setup_flow.h"
#include "setup/setup_window_port.h"

namespace tavrin {

class SetupCoordinator {
 public:
  struct Hooks {
    std::function<void(DiagnosticLevel, const std::string& event, const DiagnosticFields&)> log;
    StatusSink showStatus;
    // Setup's own problems stand until the engine is ready; none: shown as plain statuses.
    StandingStatus problem;
    std::function<bool()> previewOnly;                      // none: false
    std::function<void()> engineBecameReady;
    std::function<void()> exportDiagnostics;
    std::function<std::string()> primaryShortcut;           // none: empty
    std::function<bool(const std::string& message)> confirmReplace;  // none: keep the existing file
    // Builds the window for the flow; none: a port that only remembers.
    std::function<std::unique_ptr<SetupWindowPort>(SetupFlow&)> makeWindow;
    // A runner for the flow; none: a real `SetupProcess`.
    std::function<std::shared_ptr<SetupProcessRunner>()> makeRunner;
  };

  SetupCoordinator(DictationPaths paths, Hooks hooks);
  ~SetupCoordinator();
  SetupCoordinator(const SetupCoordinator&) = delete;
  SetupCoordinator& operator=(const SetupCoordinator&) = delete;

  SetupFlow& flow();
  SetupWindowPort& ensureWindow();
  void showSetup();
  void launchSetupCheck();
  // Cancels every setup runner; true when all ended within `bound` seconds.
  bool cancelRunnersAndWait(double bound);

  bool hasWindow() const { return window_ != nullptr; }
  // The window when it was made, else null.
  SetupWindowPort* window() const { return window_.get(); }
  // Forgets the window (self-tests: as if it was never made).
  void dropWindow() { window_.reset(); }

 private:
  bool previewOnly() const { return hooks_.previewOnly && hooks_.previewOnly(); }
  void log(DiagnosticLevel level, const std::string& event, const DiagnosticFields& fields = {});
  void healthFailed(const std::string& problem);
  void holdProblem(const std::string& headline, const std::string& hint);

  DictationPaths paths_;
  Hooks hooks_;
  std::unique_ptr<SetupFlow> flow_;
  std::unique_ptr<SetupWindowPort> window_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
