// SupportPrompter: decides when the support prompt shows and what its answer
// does. Shown at most once per run, only when the policy is due, the
// application is idle and quiet for 90 seconds, and asked by the settings
// window or the quick controls (`schedule`, which waits 0.8 s). Reaches the
// controller only through the hooks it is given. Main thread only; delayed
// work holds the prompter weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/diagnostics_log.h"
#include "support/support_prompt_policy.h"
#include "support/support_prompt_window_controller.h"

namespace tavrin {

struct SupportPromptHooks {
  std::function<bool()> previewOnly;
  // True while anything keeps the application from being idle (a take, a test,
  // a download, a switch, a calibration, a retry, sleep, the setup window, a modal).
  std::function<bool()> busy;
  // When the controller last became quiet, in seconds since 1970.
  std::function<std::optional<double>()> quietSince;
  std::function<bool()> applicationActive;
  // Runs `work` on the main queue `seconds` from now.
  std::function<void(double seconds, std::function<void()> work)> after;
  std::function<bool(const std::string& address)> openURL;
  // Seconds since 1970.
  std::function<double()> now;
};

class SupportPrompter {
 public:
  static constexpr double scheduleDelay = 0.8;
  static constexpr double quietSeconds = 90;

  SupportPrompter(SupportPromptPolicy policy, SupportPromptHooks hooks, DiagnosticsLog& log);
  ~SupportPrompter();
  SupportPrompter(const SupportPrompter&) = delete;
  SupportPrompter& operator=(const SupportPrompter&) = delete;

  // At launch (not in preview runs): the policy's clock.
  void start(double now);
  void schedule();
  bool maybeShow(double now);
  bool isIdle(double now) const;
  void finished(SupportPromptPolicy::Action action, double now);
  void openSupport();

  // Tests and snapshots: called instead of building the window.
  void setPresenter(std::function<void()> presenter) { presenter_ = std::move(presenter); }
  bool shownThisSession() const { return shown_; }
  // As at a new launch: the prompt may show once more.
  void startNewSession() { shown_ = false; }
  int linkRequests() const { return linkRequests_; }
  SupportPromptWindowController* window() const { return window_.get(); }
  const SupportPromptPolicy& policy() const { return policy_; }

 private:
  SupportPromptPolicy policy_;
  SupportPromptHooks hooks_;
  DiagnosticsLog& log_;
  std::function<void()> presenter_;
  bool shown_ = false;
  int linkRequests_ = 0;
  std::unique_ptr<SupportPromptWindowController> window_;
  // A finished window is released later: its own callback is still on the stack.
  std::unique_ptr<SupportPromptWindowController> retired_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
