// TypingConsent: what the desktop said about lending its keyboard for the
// paste chord (the RemoteDesktop portal and the consent dialog it shows), as
// the setup and settings windows show it (in the same words) and the log
// records it. `why` is the desktop's own answer, for the log. A plain value;
// any thread.
#pragma once

#include <string>

namespace tavrin {

struct TypingConsent {
  enum class State {
    notNeeded,    // the desktop types without asking (X11, a compositor's own keyboard)
    asking,       // the desktop's dialog is open, or about to be
    allowed,      // the session started with the keyboard granted
    declined,     // the person said no in the dialog
    unanswered,   // the dialog ended without an answer (closed by the desktop)
    ended,        // the desktop ended a session it had granted
    unavailable,  // no portal to ask, or it failed
  };
  State state = State::notNeeded;
  std::string why;

  // What a window says of it: the state beside "Type text for you", what
  // it means and what to do, and whether "Ask again" is offered.
  struct Words {
    std::string state;
    std::string note;
    bool askAgain = false;
  };

  // The name the log gives the state ("asking", "allowed", "declined", ...).
  static const char* nameOf(State state);
  // Declined, unanswered, ended or unavailable: nothing is typed, and asking again may help.
  bool refused() const;
  bool allowed() const { return state == State::allowed || state == State::notNeeded; }
  Words words() const;
  bool operator==(const TypingConsent&) const = default;
};

}  // namespace tavrin
