// SetupNavigation: which page the setup window shows, each sidebar step's
// mark, and the primary button's label and enabled state, all derived from a
// snapshot of the flow and the window's own switches. Pure functions over a
// value; nothing here draws or changes the flow.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "setup/setup_phase.h"
#include "setup_window/setup_window_page.h"

namespace tavrin {

struct SetupNavigationState {
  bool tryOnly = false;
  bool checkAcknowledged = false;
  SetupPhase phase = SetupPhase::check;
  std::map<SetupPhase, SetupStepState> states;  // a missing phase counts as pending
  bool running = false;
  bool probing = false;
  bool paused = false;
  bool started = false;
  double downloadGB = 0;
  // Asked only where the answer matters (the permissions phase).
  std::function<std::pair<bool, bool>()> permissions;

  SetupStepState state(SetupPhase p) const;
};

class SetupNavigation {
 public:
  static SetupWindowPage page(const SetupNavigationState& s);
  static std::optional<SetupStep> currentStep(const SetupNavigationState& s);
  static bool installFailed(const SetupNavigationState& s);
  // Never `skipped`.
  static SetupStepState stepState(const SetupNavigationState& s, SetupStep step);
  static std::string primaryTitle(const SetupNavigationState& s);
  static bool primaryEnabled(const SetupNavigationState& s);
  // "I agree — install", with the size in brackets when there is one.
  static std::string agreeTitle(double downloadGB);
};

}  // namespace tavrin
