// ShortcutEvent and ShortcutMatcher. The matcher decides, event by event,
// whether the user has just completed a clean tap of the shortcut's modifier
// (pressed and released alone, nothing else in between, held under 0.7 s),
// or, for a key combination matched without its hot key, pressed it with
// exactly the right modifiers. Times are seconds on one monotonic scale.
#pragma once

#include <cstdint>
#include <string>

#include "shortcut/shortcut_spec.h"

namespace tavrin {

struct ShortcutEvent {
  enum class Kind { flagsChanged, keyDown, other };

  Kind kind = Kind::other;
  std::uint16_t keyCode = 0;
  std::uint64_t flags = 0;
  bool isRepeat = false;

  static ShortcutEvent down(std::uint16_t keyCode, std::uint64_t flags, bool isRepeat = false) {
    return {Kind::keyDown, keyCode, flags, isRepeat};
  }
  static ShortcutEvent flagsEvent(std::uint16_t keyCode, std::uint64_t flags) {
    return {Kind::flagsChanged, keyCode, flags, false};
  }
  static ShortcutEvent otherEvent() { return {Kind::other, 0, 0, false}; }
  // From a platform event type number: 12 flags changed, 10 key down, else other.
  static ShortcutEvent fromType(int type, std::uint16_t keyCode, std::uint64_t flags, bool isRepeat);

  bool operator==(const ShortcutEvent&) const = default;
};

struct ShortcutMatcher {
  // Taps held this long or longer are not taps.
  static constexpr double tapLimit = 0.7;
  static constexpr double holdTolerance = 1e-6;
  // Stands for "the distant past" on the monotonic scale.
  static constexpr double distantPast = -63'114'076'800.0;

  struct Outcome {
    enum class Kind { reject, none, fire };
    Kind kind = Kind::none;
    std::string reason;  // "modifier-chord", "held-too-long", "other-input", "modifier-mismatch"

    static Outcome none() { return {}; }
    static Outcome fire() { return {Kind::fire, {}}; }
    static Outcome reject(std::string why) { return {Kind::reject, std::move(why)}; }
    bool operator==(const Outcome&) const = default;
  };

  struct Result {
    Outcome outcome;
    bool relevant = false;  // the event concerned the shortcut's own key
  };

  bool armed = false;
  double armedAt = distantPast;
  double lastHeld = 0;

  void reset() { armed = false; }

  // Whether a press of the shortcut's modifier with these flags may start a tap.
  static bool permitsTap(const ShortcutSpec& spec, std::uint64_t flags);

  Result feed(const ShortcutEvent& event, const ShortcutSpec& spec, double at);

 private:
  Result feedKey(const ShortcutEvent& event, const ShortcutSpec& spec);
  Result feedTap(const ShortcutEvent& event, const ShortcutSpec& spec, double at);
};

}  // namespace tavrin
