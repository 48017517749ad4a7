// Synthetic keyboard events as the application makes them: an event source of
// a session state, key-down and key-up events for a virtual key code, their
// modifier flags, and posting to an event tap. Events posted to the HID tap
// enter the keyboard layer's injection point (`Keyboard::shared().post`), so
// they meet hot keys and monitors first and then reach the application that
// has the focus (the stand-in desktop's front application, when another
// application than ours is active). Creation can be made to fail (a test
// setting); every posted event is recorded.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/keyboard/key_event.h"

namespace tavrin::platform {

// The platform's source state numbers.
enum class EventSourceStateID : int { privateState = -1, combinedSessionState = 0, hidSystemState = 1 };

enum class EventTapLocation : int { hid = 0, session = 1, annotatedSession = 2 };

struct EventSource {
  EventSourceStateID state = EventSourceStateID::combinedSessionState;
};

class SyntheticEvents {
 public:
  // Nothing when creation fails.
  static std::optional<EventSource> createSource(EventSourceStateID state);
  static std::optional<KeyEvent> createKeyboardEvent(const std::optional<EventSource>& source,
                                                     std::uint16_t virtualKey, bool keyDown);
  // Replaces the event's modifier flags.
  static void setFlags(KeyEvent& event, std::uint64_t flags);
  // Posts to a tap; only the HID tap is routed (the others are recorded only).
  static void post(EventTapLocation tap, const KeyEvent& event);

  struct Posted {
    EventTapLocation tap;
    KeyEvent event;
  };
  // --- Test settings and records ---
  static void setCreationFails(bool fails);
  static std::vector<Posted> posted();
  static void reset();
};

}  // namespace tavrin::platform
