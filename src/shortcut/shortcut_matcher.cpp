/*
 * Turns a stream of key events into fire, reject or nothing for one shortcut. A key combination is
 * judged from a single event, while a modifier tap spans two: the press arms the matcher and
 * stores its time, and the release decides. Events must arrive in order, because an unrelated one
 * in between disarms it.
 */
#include "shortcut/shortcut_matcher.h"

namespace tavrin {

ShortcutEvent ShortcutEvent::fromType(int type, std::uint16_t keyCode, std::uint64_t flags,
                                      bool isRepeat) {
  if (type == 12) return {Kind::flagsChanged, keyCode, flags, isRepeat};
  if (type == 10) return {Kind::keyDown, keyCode, flags, isRepeat};
  return {Kind::other, keyCode, flags, isRepeat};
}

bool ShortcutMatcher::permitsTap(const ShortcutSpec& spec, std::uint64_t flags) {
  const ModifierKey* entry = ShortcutKeys::modifier(spec.keyCode);
  if (!entry) return false;
  if (flags & ShortcutKeys::typingMask & ~entry->flag) return false;
  // The flag cannot tell left from right, so the opposite key's device bit is tested: left Option
  // (58) is refused while 0x40 shows right Option down.
  for (const auto& other : ShortcutKeys::modifiers) {
    if (&other == entry || other.flag != entry->flag) continue;
    if (flags & other.deviceBit) return false;
  }
  return true;
}

ShortcutMatcher::Result ShortcutMatcher::feed(const ShortcutEvent& event, const ShortcutSpec& spec,
                                              double at) {
  if (spec.kind == ShortcutSpec::Kind::modifierTap) return feedTap(event, spec, at);
  return feedKey(event, spec);
}

ShortcutMatcher::Result ShortcutMatcher::feedKey(const ShortcutEvent& event,
                                                 const ShortcutSpec& spec) {
  const bool ours = event.kind == ShortcutEvent::Kind::keyDown && event.keyCode == spec.keyCode;
  // A repeat of the shortcut's own key is still reported as relevant but cannot fire again.
  if (!ours || event.isRepeat) return {Outcome::none(), ours};
  if ((event.flags & ShortcutKeys::typingMask) == spec.modifiers) return {Outcome::fire(), true};
  return {Outcome::reject("modifier-mismatch"), true};
}

ShortcutMatcher::Result ShortcutMatcher::feedTap(const ShortcutEvent& event,
                                                 const ShortcutSpec& spec, double at) {
  const ModifierKey* entry = ShortcutKeys::modifier(spec.keyCode);
  const bool relevant =
      entry && event.kind == ShortcutEvent::Kind::flagsChanged && event.keyCode == spec.keyCode;

  // Only the first unrelated event after a press is reported; later ones find the matcher already
  // disarmed.
  if (!relevant) {
    if (!armed) return {Outcome::none(), false};
    armed = false;
    return {Outcome::reject("other-input"), false};
  }

  if (event.flags & entry->deviceBit) {
    armed = permitsTap(spec, event.flags);
    armedAt = at;
    return {armed ? Outcome::none() : Outcome::reject("modifier-chord"), true};
  }

  lastHeld = at - armedAt;
  // A refused or interrupted press was already reported, so its release stays silent.
  if (!armed) return {Outcome::none(), true};
  armed = false;
  // Times are differences of large numbers: a hold within a microsecond of the
  // limit counts as the limit. A NaN hold fails this test too.
  if (lastHeld < tapLimit - holdTolerance) return {Outcome::fire(), true};
  return {Outcome::reject("held-too-long"), true};
}

}  // namespace tavrin
