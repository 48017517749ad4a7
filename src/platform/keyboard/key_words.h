// KeyWords: how this desktop's texts name the modifier keys, one table. macOS
// draws glyphs (⌃ ⌥ ⇧ ⌘) and says Control, Option, Command; Linux desktops say
// Ctrl, Alt, Shift and Super, joined with "+". Only words come from here: key
// codes, flag words and stored shortcut values are the same on every desktop,
// so a stored shortcut means the same key wherever it is read.
// Every text that names a modifier key asks this table. Pure data, thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/desktop_words.h"

namespace tavrin::platform {

enum class ModifierName { control, option, shift, command };

struct KeyWordRow {
  ModifierName key;
  std::uint64_t flag;          // the device-independent flag bit
  std::string_view macSymbol;  // "⌘"
  std::string_view macName;    // "Command"
  std::string_view macShort;   // "Cmd", in spelled-out chords
  std::string_view linuxName;  // "Super"
};

class KeyWords {
 public:
  static constexpr DesktopWords here = kHereWords;

  // In the order combinations are written: Control, Option, Shift, Command.
  static const std::array<KeyWordRow, 4> table;

  // What a key cap or a side's tap shows: "⌘" / "Super".
  static std::string_view symbol(ModifierName key, DesktopWords words = here);
  // The key's name in a title: "Command" / "Super".
  static std::string_view name(ModifierName key, DesktopWords words = here);
  // A key cap's text: "⌘ command" / "Super".
  static std::string capText(ModifierName key, DesktopWords words = here);
  // The modifiers held in `flags`, written before a key: "⌃⌥" / "Ctrl+Alt+".
  static std::string comboPrefix(std::uint64_t flags, DesktopWords words = here);
  // A chord spelled out in words: "Ctrl+Option+Space" / "Ctrl+Alt+Space".
  static std::string spelledChord(std::uint64_t flags, std::string_view key, DesktopWords words = here);
  // The paste keystroke: "⌘V" / "Ctrl+V".
  static std::string pasteKeys(DesktopWords words = here);

  // A text written in macOS key notation, in `words`: a glyph run before a key
  // becomes its combo prefix ("⌃⌥Space" / "Ctrl+Alt+Space"), a lone glyph run
  // its names ("Right ⌘" / "Right Super"), a cap its cap text ("⌘ command" /
  // "Super"), a side's key name its name ("Right Command" / "Right Super") and
  // a spelled chord its words ("Ctrl+Option+D" / "Ctrl+Alt+D"). Lets a check
  // written once state the exact text on every desktop.
  static std::string fromMacNotation(std::string_view text, DesktopWords words = here);
};

}  // namespace tavrin::platform
