#include "platform/desktop/front_application.h"

#include <algorithm>

#include "platform/desktop/pasteboard.h"
#include "platform/keyboard/key_event.h"

namespace tavrin::platform {

namespace {

constexpr std::uint64_t kCommandFlag = ModifierFlag::command;
constexpr std::uint64_t kChordFlags = ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option | kCommandFlag;

}  // namespace

StandInApplication::StandInApplication(int pid, std::string bundleIdentifier, std::string name)
    : pid_(pid),
      bundleIdentifier_(std::move(bundleIdentifier)),
      name_(std::move(name)),
      focused_(AXElement::makeTextElement()) {}

RunningApplication StandInApplication::running() const {
  return RunningApplication{pid_, bundleIdentifier_, name_.empty() ? bundleIdentifier_ : name_, false};
}

std::string StandInApplication::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::size_t StandInApplication::caret() const {
  std::lock_guard lock(mutex_);
  return caret_;
}

void StandInApplication::setText(const std::string& text, std::size_t caret) {
  std::lock_guard lock(mutex_);
  text_ = text;
  caret_ = std::min(caret, text_.size());
}

AXElementRef StandInApplication::focusedElement() const {
  std::lock_guard lock(mutex_);
  return focused_;
}

void StandInApplication::focusElement(AXElementRef element, bool acceptsText) {
  std::lock_guard lock(mutex_);
  focused_ = std::move(element);
  acceptsText_ = acceptsText;
  if (frontmost_) publishFocus();
}

void StandInApplication::setFrontmost(bool frontmost) {
  std::lock_guard lock(mutex_);
  frontmost_ = frontmost;
  if (frontmost_) publishFocus();
}

void StandInApplication::publishFocus() {
  if (focused_) {
    AXElement::systemWide()->setAttribute(kAXFocusedUIElementAttribute, focused_);
  } else {
    AXElement::systemWide()->removeAttribute(kAXFocusedUIElementAttribute);
  }
}

bool StandInApplication::acceptsText() const {
  std::lock_guard lock(mutex_);
  return acceptsText_;
}

bool StandInApplication::receiveKey(EventType type, std::uint16_t keyCode, std::uint64_t flags) {
  {
    std::lock_guard lock(mutex_);
    seen_.push_back({type, keyCode, flags});
  }
  const bool commandV = type == EventType::keyDown && keyCode == kVKeyCode && (flags & kChordFlags) == kCommandFlag;
  return commandV && paste();
}

bool StandInApplication::paste() {
  const auto pasted = Pasteboard::general().stringForType(kPasteboardTypeString);
  std::lock_guard lock(mutex_);
  if (!acceptsText_ || !pasted) return false;
  text_.insert(caret_, *pasted);
  caret_ += pasted->size();
  ++pastes_;
  if (focused_) {
    focused_->setAttribute(kAXValueAttribute, text_);
    focused_->setAttribute(kAXSelectedTextRangeAttribute, AXTextRange{static_cast<std::int64_t>(caret_), 0});
  }
  return true;
}

int StandInApplication::pasteCount() const {
  std::lock_guard lock(mutex_);
  return pastes_;
}

std::vector<StandInApplication::SeenKey> StandInApplication::seenKeys() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

}  // namespace tavrin::platform
