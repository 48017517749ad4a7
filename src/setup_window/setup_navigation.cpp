/*
 * Turns one snapshot of the flow into a page, sidebar marks and a primary button. The page choice
 * is the root: currentStep and primaryTitle build on it, and stepState uses currentStep to find
 * the active step. primaryEnabled switches on the phase instead, so moving a phase to another page
 * means checking both. The try-only switch is tested ahead of the phase throughout.
 */
#include "setup_window/setup_navigation.h"
#include "setup_window/setup_text_helpers.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/size_text.h"
namespace tavrin {

SetupStepState SetupNavigationState::state(SetupPhase p) const {
  auto it = states.find(p);
  return it == states.end() ? SetupStepState::pending : it->second;
}

SetupWindowPage SetupNavigation::page(const SetupNavigationState& s) {
  if (s.tryOnly) return SetupWindowPage::ready;
  switch (s.phase) {
    case SetupPhase::check:
      return SetupWindowPage::check;
    case SetupPhase::license:
      // The check page stays up in the license phase until its result is acknowledged; with the
      // check done, its button reads "Continue".
      return s.checkAcknowledged ? SetupWindowPage::agree : SetupWindowPage::check;
    case SetupPhase::engine:
    case SetupPhase::model:
    case SetupPhase::config:
      return SetupWindowPage::install;
    case SetupPhase::permissions:
      return SetupWindowPage::permissions;
    case SetupPhase::done:
      return SetupWindowPage::ready;
  }
  return SetupWindowPage::check;
}

std::optional<SetupStep> SetupNavigation::currentStep(const SetupNavigationState& s) {
  switch (page(s)) {
    case SetupWindowPage::check:
      return SetupStep::check;
    case SetupWindowPage::agree:
      return SetupStep::agree;
    case SetupWindowPage::install:
      return SetupStep::install;
    case SetupWindowPage::permissions:
      return SetupStep::permissions;
    case SetupWindowPage::ready:
      return std::nullopt;
  }
  return std::nullopt;
}

bool SetupNavigation::installFailed(const SetupNavigationState& s) {
  return s.state(SetupPhase::engine) == SetupStepState::failed ||
         s.state(SetupPhase::model) == SetupStepState::failed ||
         s.state(SetupPhase::config) == SetupStepState::failed;
}

SetupStepState SetupNavigation::stepState(const SetupNavigationState& s, SetupStep step) {
  // At the end of the flow every step shows done, whatever its phases recorded.
  if (s.tryOnly || s.phase == SetupPhase::done) return SetupStepState::done;
  std::vector<SetupStepState> collected;
  for (SetupPhase p : phases(step)) collected.push_back(s.state(p));
  auto any = [&](SetupStepState wanted) {
    return std::find(collected.begin(), collected.end(), wanted) != collected.end();
  };
  // The current step shows as running even when its phases are still pending or the flow is
  // paused; only a failure changes that.
  if (currentStep(s) == step) return any(SetupStepState::failed) ? SetupStepState::failed : SetupStepState::running;
  // Skipped counts as done here, which keeps skipped out of the answer: done, skipped, done gives
  // done, while done, pending gives pending.
  const bool allDone = std::all_of(collected.begin(), collected.end(), [](SetupStepState state) {
    return state == SetupStepState::done || state == SetupStepState::skipped;
  });
  if (allDone) return SetupStepState::done;
  return any(SetupStepState::failed) ? SetupStepState::failed : SetupStepState::pending;
}

std::string SetupNavigation::agreeTitle(double downloadGB) {
  // A size of zero or less leaves the brackets out.
  if (downloadGB <= 0) return "I agree — install";
  return "I agree — install (" + SizeText::gigabytes(downloadGB) + ")";
}

std::string SetupNavigation::primaryTitle(const SetupNavigationState& s) {
  if (s.tryOnly) return "Done";
  switch (page(s)) {
    case SetupWindowPage::check:
      if (s.running) return "Checking…";
      if (s.state(SetupPhase::check) == SetupStepState::done) return "Continue";
      return s.started ? "Check again" : "Start check";
    case SetupWindowPage::agree:
      if (s.probing) return "Reading licence…";
      return agreeTitle(s.downloadGB);
    case SetupWindowPage::install:
      // A failure outranks a pause, so the button offers a retry when both hold.
      if (installFailed(s)) return "Retry";
      return s.paused ? "Resume" : "Pause";
    case SetupWindowPage::permissions:
      return "Continue";
    case SetupWindowPage::ready:
      return "Done";
  }
  return "Continue";
}

bool SetupNavigation::primaryEnabled(const SetupNavigationState& s) {
  if (s.tryOnly) return true;
  const bool busy = s.running || s.probing;
  switch (s.phase) {
    case SetupPhase::check:
      return !s.running;
    case SetupPhase::license:
      // Before the acknowledgement this phase still shows the check page, and its button works
      // even during a run or probe. The agree page's button waits for both to end.
      return s.checkAcknowledged ? !busy : true;
    case SetupPhase::engine:
    case SetupPhase::model:
    case SetupPhase::config:
      // Retry and Resume wait until nothing is running or probing.
      if (installFailed(s) || s.paused) return !busy;
      // Pause works only during a run in the model phase; in the engine and config phases the
      // button shows but is disabled.
      return s.running && s.phase == SetupPhase::model;
    case SetupPhase::permissions: {
      // Calling an empty std::function throws, so without a permission query the button stays
      // disabled.
      if (!s.permissions) return false;
      const auto [microphone, accessibility] = s.permissions();
      return microphone && accessibility;
    }
    case SetupPhase::done:
      return true;
  }
  return false;
}

}  // namespace tavrin
