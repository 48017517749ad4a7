/*
 * Captures a new shortcut from live key events in three phases: idle ignores input, listening
 * looks for a key combination or a lone modifier tap, and captured waits for use or a plain Esc. A
 * candidate must pass validation to be captured; a refused one leaves the recorder listening with
 * the reason kept.
 */
#include "shortcut/shortcut_recorder.h"

namespace tavrin {

void ShortcutRecorder::start() {
  phase = Phase::listening();
  reason.reset();
  pending.reset();
}

void ShortcutRecorder::cancel() {
  phase = Phase::idle();
  reason.reset();
  pending.reset();
}

std::optional<ShortcutSpec> ShortcutRecorder::use() {
  auto spec = captured();
  if (!spec) return std::nullopt;
  // The spec is a copy, so it survives the phase being cleared here.
  cancel();
  return spec;
}

ShortcutRecorder::Result ShortcutRecorder::feed(const ShortcutEvent& event) {
  switch (phase.kind) {
    case Phase::Kind::idle: return Result::none();
    case Phase::Kind::listening: return feedListening(event);
    case Phase::Kind::captured: {
      const bool plainEscape = event.kind == ShortcutEvent::Kind::keyDown &&
                               event.keyCode == ShortcutKeys::escapeKeyCode &&
                               (event.flags & ShortcutKeys::typingMask) == 0;
      if (!plainEscape) return Result::none();
      cancel();
      return Result::cancelled();
    }
  }
  return Result::none();
}

ShortcutRecorder::Result ShortcutRecorder::feedListening(const ShortcutEvent& event) {
  if (event.kind == ShortcutEvent::Kind::keyDown) {
    // A key typed while a modifier is down makes it part of a combination, so releasing that
    // modifier later must not count as a tap.
    pending.reset();
    if (event.isRepeat) return Result::none();
    const std::uint64_t held = event.flags & ShortcutKeys::typingMask;
    if (event.keyCode == ShortcutKeys::escapeKeyCode && held == 0) {
      cancel();
      return Result::cancelled();
    }
    return judge(ShortcutSpec::combo(event.keyCode, event.flags));
  }
  if (event.kind == ShortcutEvent::Kind::other) return Result::none();

  // The modifier table has no entry for Caps Lock, so without this check it would be ignored with
  // no reason given.
  if (event.keyCode == ShortcutKeys::capsLockKeyCode) {
    reason = std::string(ShortcutSpec::capsReason);
    return Result::refused(*reason);
  }
  const ModifierKey* entry = ShortcutKeys::modifier(event.keyCode);
  if (!entry) return Result::none();

  if (event.flags & entry->deviceBit) {
    const bool alone = (event.flags & ShortcutKeys::typingMask & ~entry->flag) == 0;
    if (alone) {
      pending = event.keyCode;
    } else {
      pending.reset();
    }
    return Result::none();
  }

  // An empty pending never equals a key code, so a release without its own lone press is ignored.
  const bool wasPending = pending == event.keyCode;
  pending.reset();
  if (!wasPending) return Result::none();
  return judge(ShortcutSpec{ShortcutSpec::Kind::modifierTap, event.keyCode, entry->flag, entry->side});
}

ShortcutRecorder::Result ShortcutRecorder::judge(const ShortcutSpec& candidate) {
  if (auto refusal = ShortcutSpec::validate(candidate, reserved)) {
    reason = *refusal;
    return Result::refused(*refusal);
  }
  reason.reset();
  phase = Phase::captured(candidate);
  return Result::captured(candidate);
}

}  // namespace tavrin
