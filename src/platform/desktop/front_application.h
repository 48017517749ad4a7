// A stand-in application that can be frontmost: a text buffer with a caret,
// a bundle identifier and a process id, and the Accessibility element that
// has its keyboard focus. A Command-V key-down that reaches it pastes the
// general pasteboard's plain string at the caret (replacing nothing), so a
// delivery can be observed. With a focused element that takes no text (a
// button, say) the keystroke does nothing, as in a real application.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop/accessibility_element.h"
#include "platform/desktop/running_application.h"
#include "platform/guarded.h"
#include "platform/keyboard/key_event.h"

namespace tavrin::platform {

class StandInApplication {
 public:
  StandInApplication(int pid, std::string bundleIdentifier, std::string name = {});
  StandInApplication(const StandInApplication&) = delete;
  StandInApplication& operator=(const StandInApplication&) = delete;

  RunningApplication running() const;
  int pid() const { return pid_; }
  const std::string& bundleIdentifier() const { return bundleIdentifier_; }

  std::string text() const;
  std::size_t caret() const;  // a byte offset into text()
  // Sets the buffer; the caret is clamped to its end.
  void setText(const std::string& text, std::size_t caret = std::string::npos);

  // The element with the keyboard focus (an "AXTextField" at first).
  AXElementRef focusedElement() const;
  // Focus moves to an element of another role; text roles still accept pastes.
  void focusElement(AXElementRef element, bool acceptsText);
  bool acceptsText() const;
  // Set by the stand-in desktop: while frontmost, the system-wide element's
  // focus follows this application's focused element.
  void setFrontmost(bool frontmost);

  // Handles one key event that reached this application; true when it pasted.
  bool receiveKey(EventType type, std::uint16_t keyCode, std::uint64_t flags);
  int pasteCount() const;
  // Key events seen (type, key code, flags) in order.
  struct SeenKey {
    EventType type;
    std::uint16_t keyCode;
    std::uint64_t flags;
  };
  std::vector<SeenKey> seenKeys() const;

  // The V key and the Command flag a paste uses.
  static constexpr std::uint16_t kVKeyCode = 9;

 private:
  bool paste();
  // Makes `focused` the system-wide focus (none: no focus).
  static void publishFocus(const AXElementRef& focused);

  const int pid_;
  const std::string bundleIdentifier_;
  const std::string name_;
  struct State {
    std::string text;
    std::size_t caret = 0;
    AXElementRef focused;
    bool acceptsText = true;
    bool frontmost = false;
    int pastes = 0;
    std::vector<SeenKey> seen;
  };
  Guarded<State> state_;
};

}  // namespace tavrin::platform
