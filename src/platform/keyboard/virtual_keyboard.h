// A physical keyboard for tests and the stand-in desktop: it remembers which
// keys are held and posts the events a real keyboard would make, with the
// modifier-flag word (device-independent and side bits) of the keys held.
// A modifier key makes flags-changed events, Caps Lock toggles its flag on
// each press, any other key makes key-down and key-up events.
#pragma once

#include <cstdint>
#include <set>

#include "platform/keyboard/keyboard.h"

namespace tavrin::platform {

class VirtualKeyboard {
 public:
  explicit VirtualKeyboard(Keyboard& keyboard) : keyboard_(keyboard) {}

  // Key goes down (a second press of a held non-modifier key is an auto-repeat).
  // `timestamp` is when it happened, as a device stamps it; unset, the
  // keyboard stamps it as it is posted.
  EventRoute press(std::uint16_t keyCode, double timestamp = KeyEvent::kUnstamped);
  // Key goes up; releasing a key that is not held does nothing and returns nullopt.
  std::optional<EventRoute> release(std::uint16_t keyCode, double timestamp = KeyEvent::kUnstamped);
  // Press then release.
  void tap(std::uint16_t keyCode);
  // A mouse-button press with the current modifier flags.
  EventRoute click(EventType type = EventType::leftMouseDown);

  // The modifier-flag word for the keys held now.
  std::uint64_t flags() const;
  void releaseAll();

  // The flag and side bit of a modifier key; nullopt for other keys.
  struct ModifierBits {
    std::uint64_t flag;
    std::uint64_t deviceBit;
  };
  static std::optional<ModifierBits> modifierBits(std::uint16_t keyCode);

 private:
  Keyboard& keyboard_;
  std::set<std::uint16_t> held_;
  bool capsLock_ = false;
};

}  // namespace tavrin::platform
