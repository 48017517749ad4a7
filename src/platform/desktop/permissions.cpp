/*
 * Holds the microphone and Accessibility answers the application sees, each in a process-wide
 * object whose fields are touched only under its own lock. A microphone request is either answered
 * within `requestAccess` or parked in `pending` until `answerPendingRequests` decides the status.
 * Completions run after the lock is released, so they may call back into the same object.
 */
#include "platform/desktop/permissions.h"

namespace tavrin::platform {

MicrophonePermission& MicrophonePermission::shared() {
  static MicrophonePermission permission;
  return permission;
}

MicrophoneAuthorization MicrophonePermission::status() const {
  auto state = state_.lock();
  return state->status;
}

void MicrophonePermission::setStatus(MicrophoneAuthorization status) {
  auto state = state_.lock();
  state->status = status;
}

void MicrophonePermission::requestAccess(Completion completion) {
  bool answer = false;
  {
    auto state = state_.lock();
    ++state->requests;
    // Only an undecided status looks at the script; `restricted` and `denied` skip this block and
    // answer false.
    if (state->status == MicrophoneAuthorization::notDetermined) {
      if (!state->scripted) {
        // The early return keeps the moved-from completion from being used below. `setStatus` and
        // `setScriptedAnswer` do not run parked requests.
        state->pending.push_back(std::move(completion));
        return;
      }
      state->status = *state->scripted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
    }
    answer = state->status == MicrophoneAuthorization::authorized;
  }
  if (completion) completion(answer);
}

void MicrophonePermission::setScriptedAnswer(std::optional<bool> granted) {
  auto state = state_.lock();
  state->scripted = granted;
}

void MicrophonePermission::answerPendingRequests(bool granted) {
  std::vector<Completion> waiting;
  {
    auto state = state_.lock();
    // Taking the list and deciding the status under one lock means a request made from a
    // completion finds the decided status and is answered at once, without touching the list being
    // walked.
    waiting.swap(state->pending);
    state->status = granted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
  }
  for (auto& completion : waiting) {
    if (completion) completion(granted);
  }
}

int MicrophonePermission::requestCount() const {
  auto state = state_.lock();
  return state->requests;
}

std::size_t MicrophonePermission::pendingCount() const {
  auto state = state_.lock();
  return state->pending.size();
}

void MicrophonePermission::reset() {
  auto state = state_.lock();
  state->status = MicrophoneAuthorization::authorized;
  state->scripted.reset();
  // Parked completions are dropped without being called.
  state->pending.clear();
  state->requests = 0;
}

AccessibilityTrust& AccessibilityTrust::shared() {
  static AccessibilityTrust trust;
  return trust;
}

bool AccessibilityTrust::isProcessTrusted() const {
  auto state = state_.lock();
  return state->trusted;
}

bool AccessibilityTrust::isProcessTrustedWithPrompt(bool prompt) {
  auto state = state_.lock();
  // Only a prompt shown to an untrusted process counts: while untrusted, calls with true, false,
  // true raise the count by 2.
  if (prompt && !state->trusted) ++state->prompts;
  return state->trusted;
}

void AccessibilityTrust::setTrusted(bool trusted) {
  auto state = state_.lock();
  state->trusted = trusted;
}

int AccessibilityTrust::promptCount() const {
  auto state = state_.lock();
  return state->prompts;
}

void AccessibilityTrust::reset() {
  auto state = state_.lock();
  state->trusted = true;
  state->prompts = 0;
}

}  // namespace tavrin::platform
