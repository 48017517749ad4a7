/*
 * Checks the shortcut value types in isolation, then how the run's controller stores and reads
 * them. Specs go through display text, JSON and preset migration; key events go through local
 * recorders and matchers, whose results and phases are compared with expected specs. Of the six
 * groups, preferenceChecks is the one that writes shared state, and it ends by removing both
 * preference keys, so Right Command is the shortcut in force afterwards. Inside recorderChecks the
 * order matters, because several steps continue with a recorder in the phase the step before left
 * it in.
 */
#include "selftest/settings/settings_selftest_shortcut_model.h"

#include <array>
#include <string>
#include <vector>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "controller/dictation.h"
#include "platform/keyboard/key_words.h"
#include "platform/system_words.h"
#include "selftest/settings/settings_selftest_shortcut_cases.h"
#include "shortcut/dictation_shortcuts.h"

namespace tavrin {
namespace {

using selftest_shortcuts::capsLock;
using selftest_shortcuts::command;
using selftest_shortcuts::control;
using selftest_shortcuts::down;
using selftest_shortcuts::fires;
using selftest_shortcuts::fn;
using selftest_shortcuts::joined;
using selftest_shortcuts::option;
using selftest_shortcuts::press;
using selftest_shortcuts::refusal;
using selftest_shortcuts::release;
using selftest_shortcuts::sameSpec;
using selftest_shortcuts::shift;
using selftest_shortcuts::tap;
using Kind = ShortcutSpec::Kind;
using Phase = ShortcutRecorder::Phase;
using RecorderResult = ShortcutRecorder::Result;

using selftest_shortcuts::kRightCommand;
using selftest_shortcuts::kControlOptionSpace;
// The expected capture for an F5 press even when the event carries the fn flag, hence no modifiers
// here.
const ShortcutSpec kF5{Kind::key, 96, 0, std::nullopt};

// A value of the old preference key and the spec it must turn into.
struct OldPreset {
  std::string raw;
  ShortcutSpec spec;
};

// The specs are spelled out in full rather than built with tap(), so the migration is compared
// with fixed values and not with the modifier table.
std::vector<OldPreset> oldPresets() {
  return {{"right-command", {Kind::modifierTap, 54, command, KeySide::right}},
          {"right-option", {Kind::modifierTap, 61, option, KeySide::right}},
          {"right-control", {Kind::modifierTap, 62, control, KeySide::right}}};
}

// With a reserved combo set, the recorder must refuse exactly that combination; without one,
// Control+Option+Space is captured like other combos.
ShortcutRecorder listening(std::optional<ReservedCombo> reserved = std::nullopt) {
  ShortcutRecorder recorder;
  recorder.phase = Phase::listening();
  recorder.reserved = reserved;
  return recorder;
}

// The optional spec is tested before it is read, so a captured result without a spec counts as a
// mismatch.
bool isCaptured(const RecorderResult& result, const ShortcutSpec& spec) {
  return result.kind == RecorderResult::Kind::captured && result.spec && sameSpec(*result.spec, spec);
}

bool isNone(const RecorderResult& result) { return result.kind == RecorderResult::Kind::none; }

// Looks at the state the recorder stays in, not at what feed returned. The two differ after a
// capture: later keys return none while the phase still holds the captured spec.
bool phaseCaptured(const ShortcutRecorder& recorder, const ShortcutSpec& spec) {
  return recorder.phase.kind == Phase::Kind::captured && recorder.phase.spec && sameSpec(*recorder.phase.spec, spec);
}

void textChecks(SettingsSelfTestContext& context) {
  const auto samples = selftest_shortcuts::displaySamples();
  std::vector<std::string> displays;
  bool displaysMatch = true;
  for (const auto& [spec, expected] : samples) {
    // Texts are gathered even after a mismatch, so the label lists what every sample really
    // showed.
    displays.push_back(spec.display());
    displaysMatch = displaysMatch && spec.display() == expected;
  }
  context.check("shortcut display text: " + joined(displays, ", "), displaysMatch);

  // A modifier tap is worded with "Tap", a combo or single key with "Press". The cap text of a tap
  // leaves out the side: Right Command shows as "⌘ command".
  context.check("shortcut words for hints and key caps",
                kRightCommand.title() == platform::KeyWords::fromMacNotation("Right Command") && kRightCommand.capText() == platform::KeyWords::fromMacNotation("\u2318 command") &&
                    tap(63).capText() == "Fn" && kControlOptionSpace.capText() == platform::KeyWords::fromMacNotation("\u2303\u2325Space") &&
                    kRightCommand.tapPhrase() == platform::KeyWords::fromMacNotation("Tap Right \u2318") &&
                    kControlOptionSpace.tapPhrase() == platform::KeyWords::fromMacNotation("Press \u2303\u2325Space") && kF5.tapAgain() == "Press again");

  bool roundTrips = true;
  for (const auto& [spec, expected] : samples) {
    const auto decoded = ShortcutSpec::decode(spec.json());
    // validate returns a refusal reason, so an empty result means the spec is allowed. The decoded
    // value is tested before it is dereferenced, and one failure keeps the verdict false for the
    // rest of the loop.
    roundTrips = roundTrips && decoded && sameSpec(*decoded, spec) && !ShortcutSpec::validate(*decoded);
  }
  context.check("every sample shortcut round-trips through its stored JSON and is allowed", roundTrips);
}

void migrationChecks(SettingsSelfTestContext& context) {
  for (const auto& preset : oldPresets()) {
    // The first argument is the stored JSON and the second the old preset name. With no JSON,
    // resolve must return both the spec and, in migrated, the JSON to store for it.
    const auto resolution = ShortcutSpec::resolve(std::nullopt, preset.raw);
    // Reading the migrated text back shows that it can be decoded on the next start, not just that
    // it equals the expected JSON.
    const auto decoded = resolution.migrated ? ShortcutSpec::decode(*resolution.migrated) : std::nullopt;
    context.check("old preset " + preset.raw + " migrates to the new model",
                  sameSpec(resolution.spec, preset.spec) && resolution.migrated &&
                      *resolution.migrated == preset.spec.json() && decoded && decoded->kind == preset.spec.kind &&
                      decoded->keyCode == preset.spec.keyCode && decoded->modifiers == preset.spec.modifiers &&
                      decoded->side == KeySide::right);
  }

  // Well-formed but not allowed: a letter with no modifier is a typing key, so resolve has to drop
  // it in favour of the default.
  const ShortcutSpec keyA{Kind::key, 0, 0, std::nullopt};
  auto resolved = [](std::optional<std::string> stored, std::optional<std::string> legacy) {
    return ShortcutSpec::resolve(stored, legacy).spec;
  };
  // In order: an unknown preset name, broken JSON, neither value, F5 stored beside an old
  // "right-option", and the refused letter key. Only the fourth keeps its stored value.
  context.check("unknown or unusable stored value falls back to Right Command; a stored shortcut beats the old key",
                sameSpec(resolved(std::nullopt, "nonsense"), kRightCommand) &&
                    sameSpec(resolved("{", std::nullopt), kRightCommand) &&
                    sameSpec(resolved(std::nullopt, std::nullopt), kRightCommand) &&
                    sameSpec(resolved(kF5.json(), "right-option"), kF5) &&
                    sameSpec(resolved(keyA.json(), std::nullopt), kRightCommand));
}

void preferenceChecks(SettingsSelfTestContext& context) {
  platform::Preferences& preferences = context.controller().preferences;
  DictationShortcuts& shortcuts = context.assembly().shortcuts();
  for (const auto& preset : oldPresets()) {
    // Without this, the second round would read back the JSON saved by the first, because a stored
    // shortcut beats the old key.
    preferences.remove(DictationShortcuts::kStoredKey);
    preferences.set(DictationShortcuts::kLegacyKey, preset.raw);
    // This read is what performs the migration: the stored key was just removed and nothing else
    // here writes it before it is looked up below.
    const ShortcutSpec primary = shortcuts.primaryShortcut();
    const auto stored = preferences.stringForKey(DictationShortcuts::kStoredKey);
    context.check("preferences: old " + preset.raw + " reads as the new model and is saved once",
                  sameSpec(primary, preset.spec) && stored && *stored == preset.spec.json());
  }
  // Clears what the loop saved, so the check below sees the default and the groups that follow do
  // not inherit Right Control.
  preferences.remove(DictationShortcuts::kStoredKey);
  preferences.remove(DictationShortcuts::kLegacyKey);
  context.check("no stored shortcut means Right Command", sameSpec(shortcuts.primaryShortcut(), kRightCommand));
}

void validatorChecks(SettingsSelfTestContext& context) {
  const std::string typing = platform::KeyWords::fromMacNotation(ShortcutSpec::typingReason);
  bool typingRefused = true;
  // The last event shows that Shift alone does not turn a letter into a shortcut. An accepted
  // event gives an empty refusal, which compares unequal to the text and fails the check.
  for (const auto& event : {down(0, 0), down(49, 0), down(36, 0), down(48, 0), down(18, 0), down(0, shift)}) {
    typingRefused = typingRefused && refusal(event) == typing;
  }
  context.check("letters, digits, Space, Return, Tab and Shift+letter alone are refused as typing keys",
                typingRefused);

  const ShortcutSpec commandEscape{Kind::combo, 53, command, std::nullopt};
  // Caps Lock goes through a listening recorder as a flags change. Plain Escape would cancel that
  // recorder instead of being refused, so the Escape line is read from the validator with a ⌘Esc
  // spec.
  context.check("Caps Lock and Escape are refused with their own lines",
                refusal(ShortcutEvent::flagsEvent(57, capsLock)) == std::string(ShortcutSpec::capsReason) &&
                    ShortcutSpec::validate(commandEscape) == std::string(ShortcutSpec::escapeReason));

  bool systemRefused = true;
  // The refusal depends on the whole combination and not on the key: Space is refused here with
  // Command or with Control, yet allowed below with Option.
  for (const auto& event : {down(49, command), down(12, command), down(48, command), down(13, command),
                            down(8, command), down(49, control), down(21, shift | command), down(20, shift | command),
                            down(23, shift | command)}) {
    systemRefused = systemRefused && refusal(event) == platform::SystemWords::say(ShortcutSpec::systemReason);
  }
  context.check(platform::KeyWords::fromMacNotation("\u2318Space, \u2318Q, \u2318Tab, \u2318W, \u2318C, \u2303Space and "
                                                     "\u2318\u21E73/4/5 are refused as system shortcuts"),
                systemRefused);

  bool accepted = true;
  // Shift is enough for a function key, as in ⇧F1, although Shift with a letter was refused above.
  for (const auto& event :
       {down(49, option), down(2, shift | command), down(96, 0), down(122, shift), down(0, option | command)}) {
    accepted = accepted && !refusal(event);
  }
  context.check(platform::KeyWords::fromMacNotation("\u2325Space, \u2318\u21E7D, F5, \u21E7F1 and \u2318\u2325A are accepted"),
                accepted);

  // The same event is captured in recorderChecks, where nothing is reserved, so the refusal here
  // comes from the reserved combo alone.
  auto backup = listening(ReservedCombo{49, control | option});
  const auto result = backup.feed(down(49, control | option));
  context.check("the backup shortcut cannot be recorded as the main one",
                result.kind == RecorderResult::Kind::refused &&
                    result.reason == std::string(ShortcutSpec::backupReason));
}

void matcherChecks(SettingsSelfTestContext& context) {
  const auto cases = selftest_shortcuts::matcherCases();
  context.check("matcher: every shortcut fires exactly once for its clean sequence (" +
                    joined(selftest_shortcuts::caseNames(cases), ", ") + ")",
                selftest_shortcuts::everyCleanSequenceFiresOnce(cases));
  context.check("matcher: near misses never fire (other key held, wrong side, extra modifier, key repeat, chord)",
                selftest_shortcuts::noNearMissFires(cases));
  const ShortcutSpec rightCommand = tap(54);
  // At a step of 1.0 the release comes 1.0 s after the press, past the limit, so nothing fires. At
  // 0.2 the events fall at 0, 0.2, 0.4 and 0.6 s, which makes two holds of 0.2 s and two fires.
  context.check("matcher: a hold over 0.7 s is not a tap; two taps fire twice",
                fires(rightCommand, {press(54), release(54)}, 1.0) == 0 &&
                    fires(rightCommand, {press(54), release(54), press(54), release(54)}, 0.2) == 2);
}

void recorderChecks(SettingsSelfTestContext& context) {
  ShortcutRecorder idle;
  context.check("recorder: idle ignores keys", isNone(idle.feed(down(49, control | option))));

  auto recorder = listening();
  const std::string typing = platform::KeyWords::fromMacNotation(ShortcutSpec::typingReason);
  // The reason must appear both in the result and in the recorder's own field, and the phase must
  // not change, so the next key can still be captured.
  const auto refused = recorder.feed(down(0, 0));
  context.check("recorder: a typing key is refused and it keeps listening",
                refused.kind == RecorderResult::Kind::refused && refused.reason == typing &&
                    recorder.phase.kind == Phase::Kind::listening && recorder.reason == typing);

  // Continues with the recorder that just refused a key: a successful capture also has to clear
  // the earlier reason.
  const auto captured = recorder.feed(down(49, control | option));
  context.check("recorder: a combo is captured and waits for Use this",
                isCaptured(captured, kControlOptionSpace) && phaseCaptured(recorder, kControlOptionSpace) &&
                    !recorder.reason);

  // ⌘D would be captured by a listening recorder, so a result of none shows that the first capture
  // is held.
  const auto after = recorder.feed(down(2, command));
  context.check("recorder: keys after a capture change nothing",
                isNone(after) && phaseCaptured(recorder, kControlOptionSpace));

  // Starting again means resetting all three fields; a leftover reason or pending value would
  // otherwise reach into the next recording.
  recorder.phase = Phase::listening();
  recorder.reason.reset();
  recorder.pending.reset();
  context.check("recorder: Record again listens again", recorder.phase.kind == Phase::Kind::listening);

  // A modifier press gives no result yet, because another key may still follow and make it a
  // combo. The capture comes with the release.
  const auto pressed = recorder.feed(press(61));
  const auto released = recorder.feed(release(61));
  context.check(platform::KeyWords::fromMacNotation("recorder: a lone Right \u2325 tap is captured, side kept"),
                isNone(pressed) && isCaptured(released, tap(61)) && released.spec->side == KeySide::right);

  const auto used = recorder.use();
  context.check("recorder: Use this hands over the shortcut and ends",
                used && sameSpec(*used, tap(61)) && recorder.phase.kind == Phase::Kind::idle);

  // Two modifiers go down and up again with no ordinary key between them. Neither release may
  // count as a lone tap, and the recorder must go on listening.
  auto chord = listening();
  bool quiet = true;
  for (const auto& event : {press(55), press(56, command | 0x8), release(56, command | 0x8), release(55)}) {
    quiet = quiet && isNone(chord.feed(event));
  }
  context.check("recorder: a modifier chord with no key is not captured",
                quiet && chord.phase.kind == Phase::Kind::listening);

  const ShortcutSpec commandD{Kind::combo, 2, command, std::nullopt};
  // Reuses the recorder of the chord above, so this also shows that the dropped chord left nothing
  // behind.
  const auto first = chord.feed(press(55));
  // The event carries 0x8 besides command, yet the captured spec must hold command alone to equal
  // commandD.
  const auto combo = chord.feed(down(2, command | 0x8));
  // If this release were still evaluated, letting go of Command could replace ⌘D with a plain
  // modifier tap.
  const auto late = chord.feed(release(55));
  context.check(platform::KeyWords::fromMacNotation("recorder: \u2318 then D captures \u2318D once, the later release changes nothing"),
                isNone(first) && isCaptured(combo, commandD) && isNone(late) && phaseCaptured(chord, commandD));

  auto escape = listening();
  const auto cancelled = escape.feed(down(53, 0));
  context.check("recorder: Esc cancels",
                cancelled.kind == RecorderResult::Kind::cancelled && escape.phase.kind == Phase::Kind::idle);

  auto function = listening();
  // The fn flag must be dropped, or the result would not equal kF5, whose modifiers are 0.
  const auto functionKey = function.feed(down(96, fn));
  // Escape is the exception to the rule that keys after a capture change nothing: it discards the
  // capture and returns to idle.
  const auto thenEscape = function.feed(down(53, 0));
  context.check("recorder: F-key alone is captured; Esc after capture cancels",
                isCaptured(functionKey, kF5) && thenEscape.kind == RecorderResult::Kind::cancelled &&
                    function.phase.kind == Phase::Kind::idle);
}

}  // namespace

void runShortcutModelChecks(SettingsSelfTestContext& context) {
  textChecks(context);
  migrationChecks(context);
  preferenceChecks(context);
  validatorChecks(context);
  matcherChecks(context);
  recorderChecks(context);
}

}  // namespace tavrin
