// Stand-ins for the two privacy permissions dictation needs: microphone
// authorisation and Accessibility trust. Linux has neither gate, so both start
// granted; a test or the desktop configuration sets other states. Requests and
// prompts are counted so tests can see what the application asked for.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/guarded.h"

namespace tavrin::platform {

// Raw values are the platform's status numbers (0 to 3).
enum class MicrophoneAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

class MicrophonePermission {
 public:
  using Completion = std::function<void(bool granted)>;

  static MicrophonePermission& shared();

  MicrophoneAuthorization status() const;
  void setStatus(MicrophoneAuthorization status);

  // Asks for access. When the status is already decided the answer comes at once.
  // Undecided: with a scripted answer it comes at once too (and decides the status);
  // without one the request waits for `answerPendingRequests`.
  void requestAccess(Completion completion);
  void setScriptedAnswer(std::optional<bool> granted);
  // Answers every waiting request and decides the status.
  void answerPendingRequests(bool granted);
  int requestCount() const;
  std::size_t pendingCount() const;

  void reset();

 private:
  struct State {
    MicrophoneAuthorization status = MicrophoneAuthorization::authorized;
    std::optional<bool> scripted;
    std::vector<Completion> pending;
    int requests = 0;
  };
  Guarded<State> state_;
};

class AccessibilityTrust {
 public:
  static AccessibilityTrust& shared();

  bool isProcessTrusted() const;
  // With `prompt`, an untrusted process shows the system's request (counted here).
  bool isProcessTrustedWithPrompt(bool prompt);
  void setTrusted(bool trusted);
  int promptCount() const;

  void reset();

 private:
  struct State {
    bool trusted = true;
    int prompts = 0;
  };
  Guarded<State> state_;
};

}  // namespace tavrin::platform
