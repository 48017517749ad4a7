/*
 * Maps phases, steps, states and install stages to their numbers, titles, commands and symbols,
 * and maps raw values back. step() is the one place that assigns phases to sidebar steps, and
 * phases() inverts it by scanning the phase table. Values outside an enumeration give an empty
 * result or nothing.
 */
#include "setup/setup_phase.h"

#include "platform/system_words.h"

namespace tavrin {

int rawValue(SetupPhase phase) { return static_cast<int>(phase); }

// The cast alone would accept any int and yield a phase without a name, so the range is checked
// first: 6 gives done, 7 gives nothing. The bound must move together with the enumeration.
std::optional<SetupPhase> setupPhaseFromRaw(int raw) {
  if (raw < 0 || raw > 6) return std::nullopt;
  return static_cast<SetupPhase>(raw);
}

// Three phases share the title "Install", so a title does not identify a phase. The return after
// the switch serves values outside the enumeration.
std::string title(SetupPhase phase) {
  switch (phase) {
    case SetupPhase::check: return platform::SystemWords::say("Check this Mac");
    case SetupPhase::license: return "Agree to licence";
    case SetupPhase::engine:
    case SetupPhase::model:
    case SetupPhase::config: return "Install";
    case SetupPhase::permissions: return "Permissions";
    case SetupPhase::done: return "You're ready";
  }
  return "";
}

std::optional<std::string> command(SetupPhase phase) {
  switch (phase) {
    case SetupPhase::check: return "check";
    case SetupPhase::engine: return "env";
    case SetupPhase::model: return "models";
    case SetupPhase::config: return "config";
    // License, permissions and done have no command of their own. A newly added phase would also
    // land here without a compiler warning, because of the default.
    default: return std::nullopt;
  }
}

// Done belongs to no step, so callers must handle an empty result even for a valid phase.
std::optional<SetupStep> step(SetupPhase phase) {
  switch (phase) {
    case SetupPhase::check: return SetupStep::check;
    case SetupPhase::license: return SetupStep::agree;
    case SetupPhase::engine:
    case SetupPhase::model:
    case SetupPhase::config: return SetupStep::install;
    case SetupPhase::permissions: return SetupStep::permissions;
    case SetupPhase::done: return std::nullopt;
  }
  return std::nullopt;
}

int rawValue(SetupStep step) { return static_cast<int>(step); }

// Same rule as for phases, with 3 as the last valid step.
std::optional<SetupStep> setupStepFromRaw(int raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<SetupStep>(raw);
}

// The wording repeats the phase titles, so a change here needs the same change in
// title(SetupPhase).
std::string title(SetupStep step) {
  switch (step) {
    case SetupStep::check: return platform::SystemWords::say("Check this Mac");
    case SetupStep::agree: return "Agree to licence";
    case SetupStep::install: return "Install";
    case SetupStep::permissions: return "Permissions";
  }
  return "";
}

// Asking step() for each phase keeps both directions in agreement. The result follows the order of
// allSetupPhases: install gives engine, model, config.
std::vector<SetupPhase> phases(SetupStep which) {
  std::vector<SetupPhase> found;
  for (SetupPhase phase : allSetupPhases) {
    if (step(phase) == which) found.push_back(phase);
  }
  return found;
}

// The views refer to string literals, so they stay valid for the whole run.
// setupStepStateFromRaw() reads these same words back, so changing one changes what it accepts.
std::string_view rawValue(SetupStepState state) {
  switch (state) {
    case SetupStepState::pending: return "pending";
    case SetupStepState::running: return "running";
    case SetupStepState::done: return "done";
    case SetupStepState::failed: return "failed";
    case SetupStepState::skipped: return "skipped";
  }
  return "";
}

// Compares against rawValue() instead of a second table of words. The match is exact, so "Done"
// gives nothing. A new state must be added to this list to be readable.
std::optional<SetupStepState> setupStepStateFromRaw(std::string_view raw) {
  for (auto state : {SetupStepState::pending, SetupStepState::running, SetupStepState::done, SetupStepState::failed,
                     SetupStepState::skipped}) {
    if (rawValue(state) == raw) return state;
  }
  return std::nullopt;
}

// In order: an open circle, a filled circle, a check mark, a cross and an en dash.
const char* symbol(SetupStepState state) {
  switch (state) {
    case SetupStepState::pending: return "\u25CB";
    case SetupStepState::running: return "\u25CF";
    case SetupStepState::done: return "\u2713";
    case SetupStepState::failed: return "\u2717";
    case SetupStepState::skipped: return "\u2013";
  }
  return "";
}

int rawValue(SetupInstallStage stage) { return static_cast<int>(stage); }

// Valid stages run from 0 to 2; -1 and 3 both give nothing.
std::optional<SetupInstallStage> setupInstallStageFromRaw(int raw) {
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<SetupInstallStage>(raw);
}

const char* title(SetupInstallStage stage) {
  switch (stage) {
    case SetupInstallStage::preparing: return "Preparing";
    case SetupInstallStage::downloading: return "Downloading";
    case SetupInstallStage::checking: return "Checking";
  }
  return "";
}

}  // namespace tavrin
