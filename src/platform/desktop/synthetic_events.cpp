/*
 * Makes keyboard events and records each one posted, so that the posts can be read back in order.
 * One mutex-guarded record holds both the list and the switch that makes creation fail. Events
 * posted at the `hid` location also go on to the keyboard; other locations are only recorded.
 */
#include "platform/desktop/synthetic_events.h"

#include "platform/keyboard/keyboard.h"

namespace tavrin::platform {

namespace {

struct Records {
  std::mutex mutex;
  bool creationFails = false;
  std::vector<SyntheticEvents::Posted> posted;
};

Records& records() {
  static Records shared;
  return shared;
}

// Takes the mutex itself, so it must not be called while the mutex is held: a `std::mutex` cannot
// be locked twice by one thread.
bool creationFails() {
  std::lock_guard lock(records().mutex);
  return records().creationFails;
}

}  // namespace

std::optional<EventSource> SyntheticEvents::createSource(EventSourceStateID state) {
  if (creationFails()) return std::nullopt;
  return EventSource{state};
}

std::optional<KeyEvent> SyntheticEvents::createKeyboardEvent(const std::optional<EventSource>& /*source*/,
                                                             std::uint16_t virtualKey, bool keyDown) {
  // The highest key code is itself allowed. The source is ignored, so an empty one does not make
  // creation fail.
  if (creationFails() || virtualKey > kMaxVirtualKeyCode) return std::nullopt;
  return keyDown ? KeyEvent::keyDown(virtualKey, 0) : KeyEvent::keyUp(virtualKey, 0);
}

// Rebuilds the event through the factory for its type, carrying over the timestamp and, for a key
// press, the repeat mark. Flags are replaced, not merged.
void SyntheticEvents::setFlags(KeyEvent& event, std::uint64_t flags) {
  if (event.type() == EventType::keyDown) {
    event = KeyEvent::keyDown(event.keyCode(), flags, event.isARepeat(), event.timestamp());
  } else if (event.type() == EventType::keyUp) {
    event = KeyEvent::keyUp(event.keyCode(), flags, event.timestamp());
  } else if (event.type() == EventType::flagsChanged) {
    event = KeyEvent::flagsChanged(event.keyCode(), flags, event.timestamp());
  } else {
    event = KeyEvent::mouse(event.type(), flags, event.timestamp());
  }
}

void SyntheticEvents::post(EventTapLocation tap, const KeyEvent& event) {
  {
    std::lock_guard lock(records().mutex);
    records().posted.push_back({tap, event});
  }
  // Runs after the lock is released, so code reached by the delivery can post again or read
  // `posted` without deadlock. The event is already in the record by then.
  if (tap == EventTapLocation::hid) Keyboard::shared().postOwn(event);
}

void SyntheticEvents::setCreationFails(bool fails) {
  std::lock_guard lock(records().mutex);
  records().creationFails = fails;
}

std::vector<SyntheticEvents::Posted> SyntheticEvents::posted() {
  std::lock_guard lock(records().mutex);
  // Returns a copy, so later posts or a `reset` do not change what the caller holds.
  return records().posted;
}

void SyntheticEvents::reset() {
  std::lock_guard lock(records().mutex);
  records().creationFails = false;
  records().posted.clear();
}

}  // namespace tavrin::platform
