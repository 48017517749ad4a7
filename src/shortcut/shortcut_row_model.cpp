/*
 * Turns the stored shortcut and the recorder's state into what the row displays. The recorder's
 * phase picks the caps text and the visible controls in shape, which then asks noteText for the
 * line beneath, passing on the same phase and refusal reason. Nothing is remembered between calls,
 * so a change in any input shows only when the caller asks again.
 */
#include "shortcut/shortcut_row_model.h"

namespace tavrin {

const std::vector<std::string>& ShortcutRowModel::controlKeys() {
  static const std::vector<std::string> keys = {"record", "again", "use", "cancel", "choices"};
  return keys;
}

// The phase outranks the flags: while listening, or with a captured spec, `changed` and `consumed`
// have no effect. After that the first match wins: confirmation, typing warning, system advice,
// general hint. A captured phase without a spec is treated like idle.
ShortcutNote ShortcutRowModel::noteText(const ShortcutSpec& spec, const ShortcutRecorder::Phase& phase,
                                        const std::optional<std::string>& reason, bool changed, bool consumed) {
  using Kind = ShortcutRecorder::Phase::Kind;
  const std::string verb = spec.kind == ShortcutSpec::Kind::modifierTap ? "Tap" : "Press";
  switch (phase.kind) {
    case Kind::listening:
      if (reason) return {*reason, ShortcutNoteTone::problem};
      return {"Esc cancels.", ShortcutNoteTone::plain};
    case Kind::captured:
      if (phase.spec) return {phase.spec->display() + " is ready. " + phase.spec->advice(), ShortcutNoteTone::plain};
      break;
    case Kind::idle:
      break;
  }
  if (changed) return {"Shortcut changed. " + verb + " it now to try.", ShortcutNoteTone::works};
  // Taps are exempt, so for them `consumed` makes no difference.
  if (spec.kind != ShortcutSpec::Kind::modifierTap && !consumed) {
    return {"This shortcut may also type its key in some apps.", ShortcutNoteTone::problem};
  }
  if (!spec.advice().empty()) return {spec.advice(), ShortcutNoteTone::plain};
  return {verb + " it to try it in Try Tavrin.", ShortcutNoteTone::plain};
}

ShortcutRowShape ShortcutRowModel::shape(const ShortcutSpec& primary, const ShortcutRecorder& recorder, bool changed,
                                         bool consumed) {
  using Kind = ShortcutRecorder::Phase::Kind;
  ShortcutRowShape shape;
  switch (recorder.phase.kind) {
    case Kind::idle:
      shape.caps = primary.display();
      shape.shown = {"record", "choices"};
      break;
    case Kind::listening:
      shape.caps = listeningCaps;
      shape.shown = {"cancel"};
      break;
    case Kind::captured:
      // The phase's spec is optional, so the stored shortcut stands in when it is absent.
      shape.caps = recorder.phase.spec ? recorder.phase.spec->display() : primary.display();
      shape.shown = {"use", "again", "cancel"};
      break;
  }
  shape.note = noteText(primary, recorder.phase, recorder.reason, changed, consumed);
  return shape;
}

std::vector<std::pair<std::string, std::string>> ShortcutRowModel::commonChoices() {
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& preset : PrimaryShortcut::allCases) {
    // The second string must stay one that PrimaryShortcut::fromRaw accepts, or picking the item
    // would do nothing.
    items.emplace_back(std::string(preset.title()), std::string(preset.rawValue()));
  }
  return items;
}

}  // namespace tavrin
