/*
 * Derives the window's words, the log's name and the refused answer from `state` alone; `why`
 * plays no part. The four states that refused() accepts are the same four whose words offer asking
 * again, so a new state must be placed in both.
 */
#include "foundation/typing_consent.h"

namespace tavrin {

namespace {

// What the desktop's dialog asks, as it shows it.
constexpr const char* kWhatToSwitch = "switch on “Allow remote interaction”, then choose Share.";

}  // namespace

TypingConsent::Words TypingConsent::words() const {
  // The leading space joins this to the notes for declined, unanswered and ended. The note for
  // unavailable leaves it out and tells the user to paste instead.
  const std::string again = std::string(" “Ask again” opens it once more: ") + kWhatToSwitch;
  switch (state) {
    // Both states read the same in a window; nameOf() keeps them apart.
    case State::notNeeded:
    case State::allowed: return {"Allowed", "Your desktop lets Tavrin press the paste keys for you.", false};
    case State::asking:
      return {"Waiting for your answer", std::string("Your desktop asks in a window of its own: ") + kWhatToSwitch,
              false};
    case State::declined:
      return {"Not allowed", "You said no in your desktop's window, so texts are only copied." + again, true};
    case State::unanswered:
      return {"Not answered", "Your desktop's window closed without an answer, so texts are only copied." + again,
              true};
    case State::ended:
      return {"Stopped", "Your desktop ended the remote session, so texts are only copied." + again, true};
    case State::unavailable:
      return {"Not available",
              "Your desktop offers no way to press the paste keys for Tavrin, so texts are only copied: paste them "
              "yourself.",
              true};
  }
  // Reached only by a value outside the enum, which gets empty texts and no offer to ask again.
  return {};
}

const char* TypingConsent::nameOf(State state) {
  switch (state) {
    case State::notNeeded: return "not-needed";
    case State::asking: return "asking";
    case State::allowed: return "allowed";
    case State::declined: return "declined";
    case State::unanswered: return "unanswered";
    case State::ended: return "ended";
    case State::unavailable: return "unavailable";
  }
  return "?";
}

bool TypingConsent::refused() const {
  return state == State::declined || state == State::unanswered || state == State::ended ||
         state == State::unavailable;
}

}  // namespace tavrin
