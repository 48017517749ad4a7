/*
 * Spells modifier keys and key combinations in macOS or Linux words, and rewrites text in macOS
 * notation for a Linux desktop. One table supplies the glyphs, names and flags, and its row order
 * sets the order of modifiers in the output. The rewriting goes from specific phrases to single
 * glyphs, so its steps depend on their order.
 */
#include "platform/keyboard/key_words.h"

#include <algorithm>
#include <cctype>

#include "platform/keyboard/key_event.h"

namespace tavrin::platform {
namespace {

// The result is dereferenced without an end check, so every `ModifierName` passed in needs a row
// in the table.
const KeyWordRow& rowOf(ModifierName key) {
  return *std::find_if(KeyWords::table.begin(), KeyWords::table.end(),
                       [key](const KeyWordRow& row) { return row.key == key; });
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Taking `unsigned char` matters: `tolower` is undefined for negative values other than EOF.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The row whose glyph starts `text` at `at`, or null.
const KeyWordRow* glyphAt(std::string_view text, std::size_t at) {
  for (const KeyWordRow& row : KeyWords::table) {
    if (text.substr(at).starts_with(row.macSymbol)) return &row;
  }
  return nullptr;
}

// Each glyph run in this desktop's words: a prefix before a key, names alone.
std::string rewriteGlyphRuns(std::string_view text, DesktopWords words) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // Adjacent glyphs are gathered into one set of flags, so the output follows table order, not
    // text order: shift, control, K becomes "Ctrl+Shift+K".
    std::uint64_t flags = 0;
    std::size_t end = at;
    while (const KeyWordRow* row = glyphAt(text, end)) {
      flags |= row->flag;
      end += row->macSymbol.size();
    }
    // No glyph starts here. Copying byte by byte keeps other multi-byte characters intact, as
    // their bytes follow in order.
    if (flags == 0) {
      out += text[at++];
      continue;
    }
    std::string prefix = KeyWords::comboPrefix(flags, words);
    // A comma or full stop that ends a clause follows a list of keys, not a key.
    const bool endsClause = end < text.size() && (text[end] == ',' || text[end] == '.') &&
                            (end + 1 == text.size() || text[end + 1] == ' ');
    const bool beforeKey = end < text.size() && text[end] != ' ' && !endsClause;
    // Drops the trailing '+' of `comboPrefix`. This holds only for words other than macOS, whose
    // prefix ends in a glyph; `fromMacNotation` returns before this point for macOS.
    if (!beforeKey) prefix.pop_back();
    out += prefix;
    at = end;
  }
  return out;
}

}  // namespace

const std::array<KeyWordRow, 4> KeyWords::table = {{
    {ModifierName::control, ModifierFlag::control, "\u2303", "Control", "Ctrl", "Ctrl"},
    {ModifierName::option, ModifierFlag::option, "\u2325", "Option", "Option", "Alt"},
    {ModifierName::shift, ModifierFlag::shift, "\u21E7", "Shift", "Shift", "Shift"},
    {ModifierName::command, ModifierFlag::command, "\u2318", "Command", "Cmd", "Super"},
}};

std::string_view KeyWords::symbol(ModifierName key, DesktopWords words) {
  const KeyWordRow& row = rowOf(key);
  return words == DesktopWords::macOS ? row.macSymbol : row.linuxName;
}

std::string_view KeyWords::name(ModifierName key, DesktopWords words) {
  const KeyWordRow& row = rowOf(key);
  return words == DesktopWords::macOS ? row.macName : row.linuxName;
}

// Command gives "⌘ command" on macOS and "Super" on Linux.
std::string KeyWords::capText(ModifierName key, DesktopWords words) {
  const KeyWordRow& row = rowOf(key);
  if (words == DesktopWords::linuxDesktop) return std::string(row.linuxName);
  return std::string(row.macSymbol) + " " + lower(row.macName);
}

// Flag bits without a table row are ignored, and no matching flag gives an empty string. Control
// with shift gives "⌃⇧" or "Ctrl+Shift+", ready for a key to follow.
std::string KeyWords::comboPrefix(std::uint64_t flags, DesktopWords words) {
  std::string out;
  for (const KeyWordRow& row : table) {
    if ((flags & row.flag) == 0) continue;
    if (words == DesktopWords::macOS) {
      out += row.macSymbol;
    } else {
      out += row.linuxName;
      out += '+';
    }
  }
  return out;
}

// Unlike `comboPrefix`, this uses words on macOS too: shift and command with K give "Shift+Cmd+K",
// or "Shift+Super+K" on Linux.
std::string KeyWords::spelledChord(std::uint64_t flags, std::string_view key, DesktopWords words) {
  std::string out;
  for (const KeyWordRow& row : table) {
    if ((flags & row.flag) == 0) continue;
    out += words == DesktopWords::macOS ? row.macShort : row.linuxName;
    out += '+';
  }
  return out + std::string(key);
}

std::string KeyWords::pasteKeys(DesktopWords words) {
  const ModifierName key = words == DesktopWords::macOS ? ModifierName::command : ModifierName::control;
  return comboPrefix(rowOf(key).flag, words) + "V";
}

}  // namespace tavrin::platform

namespace tavrin::platform {

std::string KeyWords::fromMacNotation(std::string_view text, DesktopWords words) {
  std::string out(text);
  if (words == DesktopWords::macOS) return out;
  // Pasting is Control+V on Linux, not Super+V.
  replaceAll(out, pasteKeys(DesktopWords::macOS), pasteKeys(words));
  for (const KeyWordRow& row : table) {
    // Replaces glyph and name as a unit. Left to the glyph pass, "⌘ command" would come out as
    // "Super command".
    replaceAll(out, std::string(row.macSymbol) + " " + lower(row.macName), capText(row.key, words));
    for (std::string_view side : {"Right ", "Left "}) {
      // Full names change only after a side word, as in "Right Option" to "Right Alt"; a bare
      // "Option" in a sentence stays.
      replaceAll(out, std::string(side) + std::string(row.macName), std::string(side) + std::string(row.linuxName));
    }
    if (row.macShort != row.linuxName) {
      // The '+' limits this to spelled chords, so "Cmd+K" becomes "Super+K".
      replaceAll(out, std::string(row.macShort) + "+", std::string(row.linuxName) + "+");
    }
  }
  return rewriteGlyphRuns(out, words);
}

}  // namespace tavrin::platform
