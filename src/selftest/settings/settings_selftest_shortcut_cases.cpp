/*
 * Turns key codes and flag words into specs and events, then replays them through the recorder or
 * matcher and reduces the outcome to a count or a refusal line. Each Case from matcherCases
 * carries a spec, its good list and its near lists; the two verdict functions hand those lists to
 * fires and compare the count with one or zero. Both refusal and fires build their own recorder or
 * matcher per call, so no held key or clock value carries over from one sequence to the next. The
 * display samples stand apart from that path and pair a spec with its expected text.
 */
#include "selftest/settings/settings_selftest_shortcut_cases.h"

#include "platform/keyboard/key_words.h"
#include "shortcut/shortcut_keys.h"

namespace tavrin::selftest_shortcuts {
namespace {

// With a step of 0.1, a press and its release are stamped 5000.0 and 5000.1.
constexpr double kReplayStart = 5000.0;

ShortcutSpec comboSpec(std::uint16_t keyCode, std::uint64_t modifiers) {
  return ShortcutSpec{ShortcutSpec::Kind::combo, keyCode, modifiers, std::nullopt};
}

// Modifiers stay 0 even for function keys whose events carry the fn flag: the F5 case expects
// keySpec(96) to fire on down(96, fn).
ShortcutSpec keySpec(std::uint16_t keyCode) {
  return ShortcutSpec{ShortcutSpec::Kind::key, keyCode, 0, std::nullopt};
}

// Flag and side are written out here, while tap() reads them from the modifier table, so a spec
// built this way does not depend on that table.
ShortcutSpec rightTap(std::uint16_t keyCode, std::uint64_t modifier) {
  return ShortcutSpec{ShortcutSpec::Kind::modifierTap, keyCode, modifier, KeySide::right};
}

}  // namespace

ShortcutSpec tap(std::uint16_t keyCode) {
  const ModifierKey* entry = ShortcutKeys::modifier(keyCode);
  // A code the table does not know gives a tap spec with no flag and no side instead of a null
  // dereference.
  if (!entry) return ShortcutSpec{ShortcutSpec::Kind::modifierTap, keyCode, 0, std::nullopt};
  return ShortcutSpec{ShortcutSpec::Kind::modifierTap, keyCode, entry->flag, entry->side};
}

ShortcutEvent press(std::uint16_t keyCode, std::uint64_t extra) {
  const ModifierKey* entry = ShortcutKeys::modifier(keyCode);
  std::uint64_t flags = extra;
  // The flags describe the state after the key went down. For example, press(56, command | 0x8)
  // keeps the command bits that were already held and adds key 56's own flag and side bit.
  if (entry) flags |= entry->flag | entry->deviceBit;
  return ShortcutEvent::flagsEvent(keyCode, flags);
}

// Non-zero flags are what stays held afterwards: release(56, command | 0x8) lets go of key 56
// while command is still down.
ShortcutEvent release(std::uint16_t keyCode, std::uint64_t flags) { return ShortcutEvent::flagsEvent(keyCode, flags); }

ShortcutEvent down(std::uint16_t keyCode, std::uint64_t flags, bool isRepeat) {
  return ShortcutEvent::down(keyCode, flags, isRepeat);
}

std::optional<std::string> refusal(const ShortcutEvent& event) {
  ShortcutRecorder recorder;
  // A recorder starts idle and ignores keys, so without this line no event would be refused.
  recorder.phase = ShortcutRecorder::Phase::listening();
  const auto result = recorder.feed(event);
  // Captured, cancelled and ignored events all come back as nullopt, so an empty answer means no
  // more than "not refused".
  if (result.kind != ShortcutRecorder::Result::Kind::refused) return std::nullopt;
  return result.reason;
}

int fires(const ShortcutSpec& spec, const std::vector<ShortcutEvent>& events, double step) {
  ShortcutMatcher matcher;
  double at = kReplayStart;
  int count = 0;
  for (const auto& event : events) {
    if (matcher.feed(event, spec, at).outcome.kind == ShortcutMatcher::Outcome::Kind::fire) ++count;
    // The clock moves after the event is fed, so the step is also the hold time of a press
    // followed at once by its release: 1.0 means a one-second hold.
    at += step;
  }
  return count;
}

std::vector<std::pair<ShortcutSpec, std::string>> displaySamples() {
  return {
      {rightTap(54, command), platform::KeyWords::fromMacNotation("Right \u2318")},
      {tap(58), platform::KeyWords::fromMacNotation("Left \u2325")},
      {tap(63), "Fn"},
      {keySpec(96), "F5"},
      {comboSpec(49, control | option), platform::KeyWords::fromMacNotation("\u2303\u2325Space")},
      {comboSpec(2, shift | command), platform::KeyWords::fromMacNotation("\u21E7\u2318D")},
      {tap(60), platform::KeyWords::fromMacNotation("Right \u21E7")},
      {tap(59), platform::KeyWords::fromMacNotation("Left \u2303")},
      {comboSpec(111, option), platform::KeyWords::fromMacNotation("\u2325F12")},
      {comboSpec(36, option | command), platform::KeyWords::fromMacNotation("\u2325\u2318Return")},
      {keySpec(90), "F20"},
      {comboSpec(40, control | option | command), platform::KeyWords::fromMacNotation("\u2303\u2325\u2318K")},
  };
}

std::vector<Case> matcherCases() {
  // Built directly so that the flags are exactly fn; press(63) would also add whatever side bit
  // the table holds.
  const ShortcutEvent fnDown = ShortcutEvent::flagsEvent(63, fn);
  // Each near list is one complete replay that must count zero. For Right ⌘ these are a key struck
  // during the tap, the other command key, and two taps made while another modifier is already
  // down. "F5 repeat" feeds one real press and two repeats and must still count one, while a lone
  // repeat counts none.
  return {
      {"Right \u2318",
       rightTap(54, command),
       {press(54), release(54)},
       {{press(54), down(8, command | 0x10), release(54)},
        {press(55), release(55)},
        {press(56), press(54, shift | 0x2), release(54, shift | 0x2)},
        {press(55), press(54, command | 0x8), release(54, command | 0x8)}}},
      {"Left \u2325",
       tap(58),
       {press(58), release(58)},
       {{press(61), release(61)},
        {press(58), press(59, option | 0x20), release(58, control | 0x1)},
        {press(58), down(0, option | 0x20), release(58)}}},
      {"Right \u2303",
       rightTap(62, control),
       {press(62), release(62)},
       {{press(59), release(59)}, {press(62), ShortcutEvent::otherEvent(), release(62)}}},
      {"Right \u21E7",
       tap(60),
       {press(60), release(60)},
       {{press(56), release(56)}, {press(60), press(54, shift | 0x4), release(54, shift | 0x4)}}},
      {"Fn", tap(63), {fnDown, release(63)}, {{fnDown, down(96, fn), release(63)}, {press(54), release(54)}}},
      {"F5",
       keySpec(96),
       {down(96, fn)},
       {{down(96, command)}, {down(97, 0)}, {ShortcutEvent::flagsEvent(54, command | 0x10)}}},
      {"F5 repeat", keySpec(96), {down(96, 0), down(96, 0, true), down(96, 0, true)}, {{down(96, 0, true)}}},
      {"\u2303\u2325Space",
       comboSpec(49, control | option),
       {down(49, control | option)},
       {{down(49, control | option | command)}, {down(49, control)}, {down(49, option | shift), down(49, 0)}}},
      {"\u21E7\u2318D",
       comboSpec(2, shift | command),
       {down(2, shift | command)},
       {{down(2, command)}, {down(2, shift | option | command)}, {down(3, shift | command)}}},
      {"\u2325F12", comboSpec(111, option), {down(111, option)}, {{down(111, 0)}, {down(111, option, true)}}},
      {"\u2303\u2325\u2318K",
       comboSpec(40, control | option | command),
       {down(40, control | option | command)},
       {{down(40, control | option)}}},
  };
}

std::vector<std::string> caseNames(const std::vector<Case>& cases) {
  std::vector<std::string> names;
  // Case names are stored in Mac notation and converted here, so the label shows the platform's
  // own key words.
  for (const auto& entry : cases) names.push_back(platform::KeyWords::fromMacNotation(entry.name));
  return names;
}

bool everyCleanSequenceFiresOnce(const std::vector<Case>& cases) {
  // Stops a short or empty table from passing merely because the loop had nothing to reject.
  if (cases.size() < 10) return false;
  for (const auto& entry : cases) {
    // The 0.1 s step keeps a press and release pair well under the 0.7 s hold limit that the model
    // checks name.
    if (entry.good.empty() || fires(entry.spec, entry.good, 0.1) != 1) return false;
  }
  return true;
}

bool noNearMissFires(const std::vector<Case>& cases) {
  for (const auto& entry : cases) {
    for (const auto& sequence : entry.near) {
      if (fires(entry.spec, sequence, 0.1) != 0) return false;
    }
  }
  return true;
}

bool sameSpec(const ShortcutSpec& a, const ShortcutSpec& b) {
  return a.kind == b.kind && a.keyCode == b.keyCode && a.modifiers == b.modifiers && a.side == b.side;
}

std::string joined(const std::vector<std::string>& texts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The separator depends on the position, not on the text so far, so an empty first text still
    // gets one: {"", "a"} with ", " gives ", a".
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace tavrin::selftest_shortcuts
