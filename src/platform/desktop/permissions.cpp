#include "platform/desktop/permissions.h"

namespace tavrin::platform {

MicrophonePermission& MicrophonePermission::shared() {
  static MicrophonePermission permission;
  return permission;
}

MicrophoneAuthorization MicrophonePermission::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void MicrophonePermission::setStatus(MicrophoneAuthorization status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void MicrophonePermission::requestAccess(Completion completion) {
  bool answer = false;
  {
    std::lock_guard lock(mutex_);
    ++requests_;
    if (status_ == MicrophoneAuthorization::notDetermined) {
      if (!scripted_) {
        pending_.push_back(std::move(completion));
        return;
      }
      status_ = *scripted_ ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
    }
    answer = status_ == MicrophoneAuthorization::authorized;
  }
  if (completion) completion(answer);
}

void MicrophonePermission::setScriptedAnswer(std::optional<bool> granted) {
  std::lock_guard lock(mutex_);
  scripted_ = granted;
}

void MicrophonePermission::answerPendingRequests(bool granted) {
  std::vector<Completion> waiting;
  {
    std::lock_guard lock(mutex_);
    waiting.swap(pending_);
    status_ = granted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
  }
  for (auto& completion : waiting) {
    if (completion) completion(granted);
  }
}

int MicrophonePermission::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t MicrophonePermission::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void MicrophonePermission::reset() {
  std::lock_guard lock(mutex_);
  status_ = MicrophoneAuthorization::authorized;
  scripted_.reset();
  pending_.clear();
  requests_ = 0;
}

AccessibilityTrust& AccessibilityTrust::shared() {
  static AccessibilityTrust trust;
  return trust;
}

bool AccessibilityTrust::isProcessTrusted() const {
  std::lock_guard lock(mutex_);
  return trusted_;
}

bool AccessibilityTrust::isProcessTrustedWithPrompt(bool prompt) {
  std::lock_guard lock(mutex_);
  if (prompt && !trusted_) ++prompts_;
  return trusted_;
}

void AccessibilityTrust::setTrusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

int AccessibilityTrust::promptCount() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}

void AccessibilityTrust::reset() {
  std::lock_guard lock(mutex_);
  trusted_ = true;
  prompts_ = 0;
}

}  // namespace tavrin::platform
