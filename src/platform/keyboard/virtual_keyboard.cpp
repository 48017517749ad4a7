/*
 * Turns presses and releases of single keys into posted events, using the set of held keys and the
 * Caps Lock state. press and release update that state first and call flags() afterwards, so each
 * event carries the flag word as it stands after the change.
 */
#include "platform/keyboard/virtual_keyboard.h"

namespace tavrin::platform {

// Also serves as the test for a modifier key: press and release choose flags-changed events when
// it returns a value. Caps Lock is not listed, so they handle it separately.
std::optional<VirtualKeyboard::ModifierBits> VirtualKeyboard::modifierBits(std::uint16_t keyCode) {
  switch (keyCode) {
    case KeyCode::command: return ModifierBits{ModifierFlag::command, DeviceModifier::leftCommand};
    case KeyCode::rightCommand:
      return ModifierBits{ModifierFlag::command, DeviceModifier::rightCommand};
    case KeyCode::option: return ModifierBits{ModifierFlag::option, DeviceModifier::leftOption};
    case KeyCode::rightOption:
      return ModifierBits{ModifierFlag::option, DeviceModifier::rightOption};
    case KeyCode::control: return ModifierBits{ModifierFlag::control, DeviceModifier::leftControl};
    case KeyCode::rightControl:
      return ModifierBits{ModifierFlag::control, DeviceModifier::rightControl};
    case KeyCode::shift: return ModifierBits{ModifierFlag::shift, DeviceModifier::leftShift};
    case KeyCode::rightShift: return ModifierBits{ModifierFlag::shift, DeviceModifier::rightShift};
    // Fn has no side bit of its own: its flag is its device bit.
    case KeyCode::function: return ModifierBits{ModifierFlag::function, ModifierFlag::function};
    default: return std::nullopt;
  }
}

// Rebuilt from the held keys each time, so with both Command keys down, releasing the left one
// clears its side bit while the right one keeps the command flag set.
std::uint64_t VirtualKeyboard::flags() const {
  std::uint64_t word = capsLock_ ? ModifierFlag::capsLock : 0;
  for (auto code : held_) {
    if (auto bits = modifierBits(code)) word |= bits->flag | bits->deviceBit;
  }
  return word;
}

EventRoute VirtualKeyboard::press(std::uint16_t keyCode, double timestamp) {
  if (keyCode == KeyCode::capsLock) {
    capsLock_ = !capsLock_;
    return keyboard_.post(KeyEvent::flagsChanged(keyCode, flags(), timestamp));
  }
  if (modifierBits(keyCode)) {
    held_.insert(keyCode);
    return keyboard_.post(KeyEvent::flagsChanged(keyCode, flags(), timestamp));
  }
  // insert reports false when the key was already in the set, which marks the second press as a
  // repeat.
  const bool repeat = !held_.insert(keyCode).second;
  return keyboard_.post(KeyEvent::keyDown(keyCode, flags(), repeat, timestamp));
}

std::optional<EventRoute> VirtualKeyboard::release(std::uint16_t keyCode, double timestamp) {
  // Caps Lock toggles on press and never enters held_, so its release has nothing to post.
  if (keyCode == KeyCode::capsLock) return std::nullopt;
  if (held_.erase(keyCode) == 0) return std::nullopt;
  if (modifierBits(keyCode)) return keyboard_.post(KeyEvent::flagsChanged(keyCode, flags(), timestamp));
  return keyboard_.post(KeyEvent::keyUp(keyCode, flags(), timestamp));
}

void VirtualKeyboard::tap(std::uint16_t keyCode) {
  press(keyCode);
  release(keyCode);
}

EventRoute VirtualKeyboard::click(EventType type) {
  return keyboard_.post(KeyEvent::mouse(type, flags()));
}

// Each release erases its key, so the loop ends. Keys go up from the highest code down, and Caps
// Lock keeps its state.
void VirtualKeyboard::releaseAll() {
  while (!held_.empty()) release(*held_.rbegin());
}

}  // namespace tavrin::platform
