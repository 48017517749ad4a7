// The shortcut cases of the settings self-test: key events built in memory
// for a modifier tap or a key press, a fresh recorder's refusal line for one
// event, a replay of an event list through a fresh matcher on a clock of its
// own, and the table of sample shortcuts with their clean sequences and near
// misses. Pure value code; nothing here touches the keyboard or a controller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shortcut/shortcut_matcher.h"
#include "shortcut/shortcut_recorder.h"
#include "shortcut/shortcut_spec.h"

namespace tavrin::selftest_shortcuts {

// Flag words of the key events.
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t fn = 0x800000;

// Shortcuts several check groups use.
inline const ShortcutSpec kRightCommand{ShortcutSpec::Kind::modifierTap, 54, command, KeySide::right};
inline const ShortcutSpec kControlOptionSpace{ShortcutSpec::Kind::combo, 49, control | option, std::nullopt};

// One sample shortcut with the events that must fire it once and those that must not.
struct Case {
  std::string name;
  ShortcutSpec spec;
  std::vector<ShortcutEvent> good;
  std::vector<std::vector<ShortcutEvent>> near;
};

// The modifier-tap spec of a modifier key; only modifier key codes are passed.
ShortcutSpec tap(std::uint16_t keyCode);
// A modifier key going down: `extra` plus the key's flag and its device-side bit.
ShortcutEvent press(std::uint16_t keyCode, std::uint64_t extra = 0);
// A modifier key's flags-changed event with exactly `flags` (a release when 0).
ShortcutEvent release(std::uint16_t keyCode, std::uint64_t flags = 0);
ShortcutEvent down(std::uint16_t keyCode, std::uint64_t flags, bool isRepeat = false);

// The refusal line a fresh listening recorder gives for one event; nothing otherwise.
std::optional<std::string> refusal(const ShortcutEvent& event);
// How often a fresh matcher fires for the events, the clock starting at
// 5000 s and advancing `step` seconds after every event.
int fires(const ShortcutSpec& spec, const std::vector<ShortcutEvent>& events, double step);

// The twelve (spec, expected display) samples.
std::vector<std::pair<ShortcutSpec, std::string>> displaySamples();
// The eleven matcher cases.
std::vector<Case> matcherCases();

// Names of the cases, in order.
std::vector<std::string> caseNames(const std::vector<Case>& cases);
// True when there are at least ten cases and every clean sequence fires exactly once.
bool everyCleanSequenceFiresOnce(const std::vector<Case>& cases);
// True when no near-miss sequence of any case fires.
bool noNearMissFires(const std::vector<Case>& cases);

// Same kind, key code, modifiers and side (an absent side equals only an absent side).
bool sameSpec(const ShortcutSpec& a, const ShortcutSpec& b);
// Joins texts with a separator.
std::string joined(const std::vector<std::string>& texts, const std::string& separator);

}  // namespace tavrin::selftest_shortcuts
