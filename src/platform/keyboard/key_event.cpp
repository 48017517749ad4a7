/*
 * Builds events through named factories, which give the fields a type does not use fixed values,
 * and guards the reads of those fields by event type.
 */
#include "platform/keyboard/key_event.h"

#include <stdexcept>

namespace tavrin::platform {

KeyEvent KeyEvent::keyDown(std::uint16_t keyCode, std::uint64_t flags, bool isRepeat,
                           double timestamp) {
  return KeyEvent(EventType::keyDown, keyCode, flags, isRepeat, timestamp);
}

// The repeat flag is fixed to false here, so `isARepeat` is answered for a key-up but is never
// true.
KeyEvent KeyEvent::keyUp(std::uint16_t keyCode, std::uint64_t flags, double timestamp) {
  return KeyEvent(EventType::keyUp, keyCode, flags, false, timestamp);
}

KeyEvent KeyEvent::flagsChanged(std::uint16_t keyCode, std::uint64_t flags, double timestamp) {
  return KeyEvent(EventType::flagsChanged, keyCode, flags, false, timestamp);
}

// Key types are refused because the caller has no way to pass a key code here; the stored 0 would
// read as a real key.
KeyEvent KeyEvent::mouse(EventType type, std::uint64_t flags, double timestamp) {
  switch (type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
      return KeyEvent(type, 0, flags, false, timestamp);
    default:
      throw std::invalid_argument("KeyEvent::mouse needs a mouse event type");
  }
}

bool KeyEvent::hasKeyCode() const {
  return type_ == EventType::keyDown || type_ == EventType::keyUp ||
         type_ == EventType::flagsChanged;
}

std::uint16_t KeyEvent::keyCode() const {
  if (!hasKeyCode()) throw std::logic_error("keyCode is not valid for this event type");
  return keyCode_;
}

// Narrower than `hasKeyCode`: a flags-changed event has a key code but throws here.
bool KeyEvent::isARepeat() const {
  if (type_ != EventType::keyDown && type_ != EventType::keyUp) {
    throw std::logic_error("isARepeat is not valid for this event type");
  }
  return repeat_;
}

}  // namespace tavrin::platform
