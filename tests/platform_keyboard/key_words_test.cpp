/*
 * Checks how modifier keys and chords are worded for each desktop: glyphs and Mac names on macOS,
 * plain words joined by plus signs on Linux. The desktop is passed to each call, so both wordings
 * are tested on whichever system runs the tests. The cases go from single modifiers to chords
 * built from flag bits, and then to finished Mac text rewritten for Linux.
 */
#include "platform/keyboard/key_words.h"

#include <gtest/gtest.h>

#include "platform/keyboard/key_event.h"

namespace tavrin::platform {
namespace {

constexpr auto kLinux = DesktopWords::linuxDesktop;
constexpr auto kMac = DesktopWords::macOS;

TEST(KeyWords, EachModifierHasItsGlyphOnMacAndItsNameOnLinux) {
  struct Case {
    ModifierName key;
    const char* macSymbol;
    const char* macName;
    const char* macCap;
    const char* linuxName;
  };
  // Linux has one column because its symbol, name and cap text are the same word.
  const Case cases[] = {
      {ModifierName::command, "\u2318", "Command", "\u2318 command", "Super"},
      {ModifierName::option, "\u2325", "Option", "\u2325 option", "Alt"},
      {ModifierName::control, "\u2303", "Control", "\u2303 control", "Ctrl"},
      {ModifierName::shift, "\u21E7", "Shift", "\u21E7 shift", "Shift"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyWords::symbol(c.key, kMac), c.macSymbol);
    EXPECT_EQ(KeyWords::name(c.key, kMac), c.macName);
    EXPECT_EQ(KeyWords::capText(c.key, kMac), c.macCap);
    EXPECT_EQ(KeyWords::symbol(c.key, kLinux), c.linuxName);
    EXPECT_EQ(KeyWords::name(c.key, kLinux), c.linuxName);
    EXPECT_EQ(KeyWords::capText(c.key, kLinux), c.linuxName);
  }
}

TEST(KeyWords, ChordsAndThePasteKeys) {
  // The combined bits carry no order, so the order in the results, control, option, shift,
  // command, comes from comboPrefix.
  const std::uint64_t all = ModifierFlag::control | ModifierFlag::option | ModifierFlag::shift | ModifierFlag::command;
  EXPECT_EQ(KeyWords::comboPrefix(all, kMac), "\u2303\u2325\u21E7\u2318");
  // The prefix ends in a plus so that a key's name can follow at once; without modifiers it is
  // empty, and a lone key gets no stray plus.
  EXPECT_EQ(KeyWords::comboPrefix(all, kLinux), "Ctrl+Alt+Shift+Super+");
  EXPECT_EQ(KeyWords::comboPrefix(0, kLinux), "");
  const std::uint64_t backup = ModifierFlag::control | ModifierFlag::option;
  // The spelled form uses words and plus signs on macOS too, with the short Ctrl instead of
  // Control.
  EXPECT_EQ(KeyWords::spelledChord(backup, "Space", kMac), "Ctrl+Option+Space");
  EXPECT_EQ(KeyWords::spelledChord(backup, "Space", kLinux), "Ctrl+Alt+Space");
  EXPECT_EQ(KeyWords::pasteKeys(kMac), "\u2318V");
  EXPECT_EQ(KeyWords::pasteKeys(kLinux), "Ctrl+V");
}

TEST(KeyWords, MacNotationReadsInLinuxWords) {
  // A glyph right before a key or another glyph gets a plus, while one before a space, a comma or
  // the end becomes a bare word. A glyph followed by its own name gives one word, Super and not
  // "Super command". Command with V turns into Ctrl+V, the Linux paste keys, though Command
  // otherwise becomes Super.
  const std::pair<const char*, const char*> cases[] = {
      {"Tap Right \u2318 to dictate", "Tap Right Super to dictate"},
      {"Press \u2303\u2325Space", "Press Ctrl+Alt+Space"},
      {"\u21E7\u2318D", "Shift+Super+D"},
      {"\u2318 command", "Super"},
      {"\u2325 option", "Alt"},
      {"Right Command", "Right Super"},
      {"Left Option", "Left Alt"},
      {"Ctrl+Option+D", "Ctrl+Alt+D"},
      {"press \u2318V", "press Ctrl+V"},
      {"Fn", "Fn"},
      {"Right \u2303 then \u2318", "Right Ctrl then Super"},
      {"Add \u2318, \u2325 or \u2303, or pick a function key.", "Add Super, Alt or Ctrl, or pick a function key."},
  };
  for (const auto& [mac, wanted] : cases) {
    EXPECT_EQ(KeyWords::fromMacNotation(mac, kLinux), wanted) << mac;
    // Text for macOS comes back unchanged.
    EXPECT_EQ(KeyWords::fromMacNotation(mac, kMac), mac);
  }
}

}  // namespace
}  // namespace tavrin::platform
