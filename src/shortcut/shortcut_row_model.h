// ShortcutRowModel: what the settings window's dictation-shortcut row shows
// for the stored shortcut and the recorder: the key caps text, which of its
// controls are visible ("record", "choices", "again", "use", "cancel") and
// the note under it with its tone. Pure functions of their inputs; the
// settings window applies the result to its views.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shortcut/shortcut_recorder.h"
#include "shortcut/shortcut_spec.h"

namespace tavrin {

enum class ShortcutNoteTone { works, problem, plain };

struct ShortcutNote {
  std::string text;
  ShortcutNoteTone tone = ShortcutNoteTone::plain;
  bool operator==(const ShortcutNote&) const = default;
};

struct ShortcutRowShape {
  std::string caps;
  std::set<std::string> shown;
  ShortcutNote note;
  bool operator==(const ShortcutRowShape&) const = default;
};

class ShortcutRowModel {
 public:
  static constexpr const char* listeningCaps = "Press the keys you want…";
  static const std::vector<std::string>& controlKeys();  // record, again, use, cancel, choices

  // `spec` is the stored shortcut; `changed` asks for the change confirmation;
  // `consumed` says a hot key takes the combination.
  static ShortcutNote noteText(const ShortcutSpec& spec, const ShortcutRecorder::Phase& phase,
                               const std::optional<std::string>& reason, bool changed, bool consumed);
  static ShortcutRowShape shape(const ShortcutSpec& primary, const ShortcutRecorder& recorder, bool changed,
                                bool consumed);
  // The "Common choices" items after the title: (title, preset raw value).
  static std::vector<std::pair<std::string, std::string>> commonChoices();
};

}  // namespace tavrin
