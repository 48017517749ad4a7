/*
 * Guards the test button: a press stops a running test, and otherwise starts one through
 * MicrophoneTest::toggle() when refusal() finds no objection.
 */
#include "capture/microphone_test_action.h"

namespace tavrin {

namespace {
bool holds(const std::function<bool()>& hook) { return hook && hook(); }
}  // namespace

MicrophoneTestAction::MicrophoneTestAction(MicrophoneTest& test, Hooks hooks) : test_(test), hooks_(std::move(hooks)) {}

MicrophoneTestAction::Refusal MicrophoneTestAction::refusal() const {
  // The first objection found is the one reported. This hook counts as permission when absent, the
  // opposite of what holds() gives.
  if (hooks_.canChangeSettings && !hooks_.canChangeSettings()) return Refusal::settingsLocked;
  if (holds(hooks_.previewOnly)) return Refusal::preview;
  if (holds(hooks_.systemSuspended)) return Refusal::suspended;
  if (holds(hooks_.memoryPressureActive)) return Refusal::memoryPressure;
  return Refusal::none;
}

MicrophoneTestAction::Refusal MicrophoneTestAction::testMicrophone() {
  // Comes before refusal(), so a running test can be stopped even while settings are locked or
  // memory is short.
  if (test_.active()) {
    test_.stop();
    return Refusal::none;
  }
  const Refusal why = refusal();
  if (why != Refusal::none) return why;
  test_.toggle();
  return Refusal::none;
}

void MicrophoneTestAction::settingsWindowClosed() {
  if (test_.active()) test_.stop();
}

}  // namespace tavrin
