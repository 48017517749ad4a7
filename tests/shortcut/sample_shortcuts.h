// Sample shortcuts shared by the shortcut suites: event builders in the form a
// keyboard makes them, the matcher replay with its fixed-step clock, and the
// recorder probe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shortcut/shortcut_matcher.h"
#include "shortcut/shortcut_recorder.h"
#include "shortcut/shortcut_spec.h"

namespace tavrin::samples {

// These flags don't say which side a key is on. Events may add side bits, which a combo match
// ignores.
inline constexpr std::uint64_t kShift = Modifier::shift;
inline constexpr std::uint64_t kControl = Modifier::control;
inline constexpr std::uint64_t kOption = Modifier::option;
inline constexpr std::uint64_t kCommand = Modifier::command;
inline constexpr std::uint64_t kFn = Modifier::function;

// Side bits.
inline constexpr std::uint64_t kLeftCommandBit = 0x8;
inline constexpr std::uint64_t kRightCommandBit = 0x10;
inline constexpr std::uint64_t kLeftShiftBit = 0x2;

// Dereferences the optional unchecked, so keyCode must be one that ShortcutSpec::tap accepts, such
// as 54 or 63; 0 and 57 give an empty result.
inline ShortcutSpec tap(std::uint16_t keyCode) { return *ShortcutSpec::tap(keyCode); }

// ShortcutSpec::combo picks the kind from the flags it keeps: comboSpec(96, 0) is a plain key,
// comboSpec(2, kCommand) a combo.
inline ShortcutSpec comboSpec(std::uint16_t keyCode, std::uint64_t flags) {
  return ShortcutSpec::combo(keyCode, flags);
}

// A modifier key going down, with `extra` flags of keys already held.
inline ShortcutEvent press(std::uint16_t keyCode, std::uint64_t extra = 0) {
  // The table supplies the key's own flag and side bit, which are set once it is down. The pointer
  // is used unchecked, so keyCode must be a listed modifier.
  const ModifierKey* entry = ShortcutKeys::modifier(keyCode);
  return ShortcutEvent::flagsEvent(keyCode, extra | entry->flag | entry->deviceBit);
}

// A modifier key going up, with the flags of keys still held.
inline ShortcutEvent release(std::uint16_t keyCode, std::uint64_t stillHeld = 0) {
  // Press and release are the same kind of event; just the flags tell them apart. If the other
  // Command key stays down, stillHeld must keep kCommand and that key's side bit.
  return ShortcutEvent::flagsEvent(keyCode, stillHeld);
}

inline ShortcutEvent down(std::uint16_t keyCode, std::uint64_t flags = 0, bool repeat = false) {
  return ShortcutEvent::down(keyCode, flags, repeat);
}

// How many times a fresh matcher fires for the events, the clock starting at
// 5000 s and moving `step` seconds after each event.
inline int fires(const ShortcutSpec& spec, const std::vector<ShortcutEvent>& events, double step) {
  ShortcutMatcher matcher;
  double clock = 5000.0;
  int count = 0;
  for (const auto& event : events) {
    // Rejects and none results both count as nothing, so a zero does not say why the sequence
    // failed.
    if (matcher.feed(event, spec, clock).outcome.kind == ShortcutMatcher::Outcome::Kind::fire) {
      ++count;
    }
    // Time moves after the feed, so a press and the release right after it are one step apart, and
    // an event in between makes it two.
    clock += step;
  }
  return count;
}

// The refusal line of a fresh listening recorder (nothing reserved) for one event.
inline std::optional<std::string> refusal(const ShortcutEvent& event) {
  ShortcutRecorder recorder;
  // An idle recorder answers none, so without start() no refusal could appear.
  recorder.start();
  auto result = recorder.feed(event);
  // Captured, cancelled and ignored events all come back as nullopt here.
  if (result.kind != ShortcutRecorder::Result::Kind::refused) return std::nullopt;
  return result.reason;
}

// The good sequence must fire exactly once and each near sequence not at all. The name is in Mac
// notation and is checked against display() after translation.
struct Case {
  std::string name;
  ShortcutSpec spec;
  std::vector<ShortcutEvent> good;
  std::vector<std::vector<ShortcutEvent>> near;
};

// A new case must also survive the JSON round trip and validation in the spec tests, which run
// over this list.
inline std::vector<Case> sampleCases() {
  using namespace std::string_literals;
  std::vector<Case> cases;
  // Right Command: the clean tap and its four near misses.
  cases.push_back({"Right \u2318", tap(54),
                   {press(54), release(54)},
                   {
                       {press(54), down(0, kCommand | kRightCommandBit), release(54)},
                       {press(55), release(55)},
                       {press(56), press(54, kShift | kLeftShiftBit), release(54, kShift | kLeftShiftBit)},
                       {press(55), press(54, kCommand | kLeftCommandBit),
                        release(54, kCommand | kLeftCommandBit)},
                   }});
  // In the last near miss the release carries no Command flag, so the chord has to be caught at
  // the press.
  cases.push_back({"Right \u2325", tap(61),
                   {press(61), release(61)},
                   {{press(61), ShortcutEvent::otherEvent(), release(61)},
                    {press(58), release(58)},
                    {press(54), press(61, kCommand | kRightCommandBit), release(61)}}});
  // With key 59 still down, kControl stays set when 62 goes up, so the general flag alone can't
  // show the release.
  cases.push_back({"Right \u2303", tap(62),
                   {press(62), release(62)},
                   {{press(59), release(59)}, {press(59), press(62, kControl | 0x1), release(62, kControl | 0x1)}}});
  cases.push_back({"Left \u2318", tap(55),
                   {press(55), release(55)},
                   {{press(54), release(54)}, {press(55), down(2, kCommand | kLeftCommandBit), release(55)}}});
  cases.push_back({"Left \u2325", tap(58),
                   {press(58), release(58)},
                   {{press(58, kShift | kLeftShiftBit), release(58, kShift | kLeftShiftBit)}}});
  cases.push_back({"Right \u21E7", tap(60),
                   {press(60), release(60)},
                   {{press(56), press(60, kShift | kLeftShiftBit), release(60, kShift | kLeftShiftBit)}}});
  cases.push_back({"Fn", tap(63),
                   {press(63), release(63)},
                   {{press(63), down(96, kFn), release(63)}, {press(63, kControl | 0x1), release(63, kControl | 0x1)}}});
  // The good event has side bits, which must not spoil the match. The near misses are a repeat, a
  // missing modifier, an extra one, and modifiers without Space.
  cases.push_back({"\u2303\u2325Space", comboSpec(49, kControl | kOption),
                   {down(49, kControl | kOption | 0x1 | 0x20)},
                   {{down(49, kControl | kOption, true)},
                    {down(49, kControl)},
                    {down(49, kControl | kOption | kCommand)},
                    {press(59), press(58, kControl | 0x1)}}});
  // The combo fires at the key-down; the modifier presses and releases around it must add nothing
  // to the count.
  cases.push_back({"\u21E7\u2318D", comboSpec(2, kShift | kCommand),
                   {press(55), press(56, kCommand | kLeftCommandBit), down(2, kShift | kCommand | 0xA),
                    release(56, kCommand | kLeftCommandBit), release(55)},
                   {{down(2, kCommand)}, {down(2, kShift | kCommand | kOption)}, {down(3, kShift | kCommand)}}});
  // The repeat after the real press must not fire a second time, and a repeat alone must not fire
  // at all.
  cases.push_back({"F5", comboSpec(96, 0),
                   {down(96), down(96, 0, true)},
                   {{down(96, kShift)}, {down(97)}, {down(96, 0, true)}}});
  cases.push_back({"\u2325\u2318K", comboSpec(40, kCommand | kOption),
                   {down(40, kCommand | kOption)},
                   {{down(40, kCommand)}, {down(40, kCommand | kOption, true)}}});
  return cases;
}

}  // namespace tavrin::samples
