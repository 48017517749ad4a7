/*
 * Plays an application that receives keys: its text, caret, focus and key log sit in one locked
 * state. A key enters through receiveKey(), which logs it and, for a Command-V key-down, calls
 * paste() to insert the pasteboard's string. The result is then copied to the focused element,
 * where Accessibility readers look. While the application is frontmost, its focus changes are also
 * passed on to the system-wide element.
 */
#include "platform/desktop/front_application.h"

#include <algorithm>

#include "platform/desktop/pasteboard.h"
#include "platform/keyboard/key_event.h"

namespace tavrin::platform {

namespace {

constexpr std::uint64_t kCommandFlag = ModifierFlag::command;
// The modifiers that decide whether a key is a plain Command-V. Bits outside this mask are
// ignored, while Command-Shift-V is a different chord and does not paste.
constexpr std::uint64_t kChordFlags = ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option | kCommandFlag;

}  // namespace

StandInApplication::StandInApplication(int pid, std::string bundleIdentifier, std::string name)
    : pid_(pid),
      bundleIdentifier_(std::move(bundleIdentifier)),
      name_(std::move(name)),
      state_(State{{}, 0, AXElement::makeTextElement()}) {}

RunningApplication StandInApplication::running() const {
  // Without a name the bundle identifier is shown instead.
  return RunningApplication{pid_, bundleIdentifier_, name_.empty() ? bundleIdentifier_ : name_, false};
}

std::string StandInApplication::text() const {
  auto state = state_.lock();
  return state->text;
}

std::size_t StandInApplication::caret() const {
  auto state = state_.lock();
  return state->caret;
}

void StandInApplication::setText(const std::string& text, std::size_t caret) {
  auto state = state_.lock();
  state->text = text;
  // The default caret, npos, becomes the end of the text. A caret of 10 in "abc" becomes 3, so the
  // insert in paste() stays in range.
  state->caret = std::min(caret, state->text.size());
}

AXElementRef StandInApplication::focusedElement() const {
  auto state = state_.lock();
  return state->focused;
}

void StandInApplication::focusElement(AXElementRef element, bool acceptsText) {
  auto state = state_.lock();
  state->focused = std::move(element);
  state->acceptsText = acceptsText;
  if (state->frontmost) publishFocus(state->focused);
}

void StandInApplication::setFrontmost(bool frontmost) {
  auto state = state_.lock();
  state->frontmost = frontmost;
  // Leaving the front publishes nothing: the system-wide focus stays until something else sets it.
  if (state->frontmost) publishFocus(state->focused);
}

void StandInApplication::publishFocus(const AXElementRef& focused) {
  if (focused) {
    AXElement::systemWide()->setAttribute(kAXFocusedUIElementAttribute, focused);
  } else {
    AXElement::systemWide()->removeAttribute(kAXFocusedUIElementAttribute);
  }
}

bool StandInApplication::acceptsText() const {
  auto state = state_.lock();
  return state->acceptsText;
}

bool StandInApplication::receiveKey(EventType type, std::uint16_t keyCode, std::uint64_t flags) {
  {
    // The lock ends with this block because paste() takes it again. Every key is logged, pasted or
    // not.
    auto state = state_.lock();
    state->seen.push_back({type, keyCode, flags});
  }
  const bool commandV = type == EventType::keyDown && keyCode == kVKeyCode && (flags & kChordFlags) == kCommandFlag;
  return commandV && paste();
}

bool StandInApplication::paste() {
  // The pasteboard is read before this application's lock is taken, since a backend behind it may
  // wait on the desktop.
  const auto pasted = Pasteboard::general().stringForType(kPasteboardTypeString);
  auto state = state_.lock();
  if (!state->acceptsText || !pasted) return false;
  // With "ab", the caret at 1 and "XY" pasted, the text becomes "aXYb" and the caret 3. An empty
  // string on the pasteboard still counts as a paste.
  state->text.insert(state->caret, *pasted);
  state->caret += pasted->size();
  ++state->pastes;
  if (state->focused) {
    state->focused->setAttribute(kAXValueAttribute, state->text);
    state->focused->setAttribute(kAXSelectedTextRangeAttribute, AXTextRange{static_cast<std::int64_t>(state->caret), 0});
  }
  return true;
}

int StandInApplication::pasteCount() const {
  auto state = state_.lock();
  return state->pastes;
}

std::vector<StandInApplication::SeenKey> StandInApplication::seenKeys() const {
  auto state = state_.lock();
  return state->seen;
}

}  // namespace tavrin::platform
