/*
 * Checks the shortcut value type from construction and texts to validation and storage. combo()
 * and tap() build normalised specs, validate() returns the reason for a refusal or nothing, and
 * json() and decode() turn a spec into text and back. resolve() joins these: it tries the stored
 * text, then a legacy preset name, then falls back to right Command. Decoding checks the shape
 * alone, so a decoded spec still has to be validated. Some rows build specs by hand, because the
 * builders would correct the very values under test.
 */
#include "platform/keyboard/key_words.h"
#include "platform/system_words.h"
#include "shortcut/shortcut_spec.h"

#include <gtest/gtest.h>

#include <set>

#include "sample_shortcuts.h"

namespace tavrin {
namespace {

using namespace samples;
using Kind = ShortcutSpec::Kind;

TEST(ShortcutKeys, TablesHaveTheirSizesAndOrder) {
  EXPECT_EQ(ShortcutKeys::nameCount(), 81u);
  // Codes 10 and 52 have no name and fall back to "Key" plus the number.
  EXPECT_EQ(ShortcutKeys::keyName(10), "Key 10");
  EXPECT_EQ(ShortcutKeys::keyName(52), "Key 52");
  EXPECT_EQ(ShortcutKeys::keyName(122), "F1");
  EXPECT_EQ(ShortcutKeys::keyName(90), "F20");
  EXPECT_EQ(ShortcutKeys::keyName(43), ",");
  EXPECT_EQ(ShortcutKeys::keyName(47), ".");
  EXPECT_EQ(ShortcutKeys::keyName(50), "`");
  EXPECT_EQ(ShortcutKeys::keyName(126), "\u2191");
  // With all 64 bits set, the result holds the four modifiers in their fixed order and nothing for
  // the other bits.
  EXPECT_EQ(ShortcutKeys::symbols(~std::uint64_t{0}), "Ctrl+Alt+Shift+Super+");
  EXPECT_EQ(ShortcutKeys::symbols(kFn | 0x10), "");
  // Carbon has its own bit values: Command 0x100, Shift 0x200, Option 0x800 and Control 0x1000,
  // which add up to 0x1B00. Fn and the side bit add nothing.
  EXPECT_EQ(ShortcutKeys::carbonModifiers(kCommand | kShift | kOption | kControl | kFn | 0x10), 0x1B00u);
  EXPECT_EQ(ShortcutKeys::carbonModifiers(kControl | kOption), 0x1800u);
}

struct TextRow {
  ShortcutSpec spec;
  std::string display, title, capText, logKey, logName;
};

TEST(ShortcutSpecTexts, FollowTheKindAndTheModifierTable) {
  // Without a side the texts drop Left or Right, so this reads Super although key 54 is the right
  // one.
  const ShortcutSpec sideless{Kind::modifierTap, 54, kCommand, std::nullopt};
  // Key 57 can't be a tap, so the texts use the key number and the log key falls back to the kind.
  const ShortcutSpec unlistedTap{Kind::modifierTap, 57, 0x10000, std::nullopt};
  // logName gives a preset's name just to a spec that equals that preset in full; the sideless 54
  // and left Command become "custom-" plus the kind. The log key of a combo or single key is its
  // kind, so it never tells which key was chosen.
  const std::vector<TextRow> rows = {
      // Linux words; the log keys and names keep the stored names.
      {tap(54), "Right Super", "Right Super", "Super", "right-command", "right-command"},
      {tap(61), "Right Alt", "Right Alt", "Alt", "right-option", "right-option"},
      {tap(62), "Right Ctrl", "Right Ctrl", "Ctrl", "right-control", "right-control"},
      {tap(55), "Left Super", "Left Super", "Super", "left-command", "custom-modifierTap"},
      {tap(56), "Left Shift", "Left Shift", "Shift", "left-shift", "custom-modifierTap"},
      {tap(63), "Fn", "Fn", "Fn", "fn", "custom-modifierTap"},
      {sideless, "Super", "Super", "Super", "command", "custom-modifierTap"},
      {unlistedTap, "Key 57", "Key 57", "Key 57", "modifierTap", "custom-modifierTap"},
      {comboSpec(49, kControl | kOption), "Ctrl+Alt+Space", "Ctrl+Alt+Space", "Ctrl+Alt+Space", "combo",
       "custom-combo"},
      {comboSpec(2, kShift | kCommand), "Shift+Super+D", "Shift+Super+D", "Shift+Super+D", "combo", "custom-combo"},
      {comboSpec(40, kControl | kOption | kCommand | kShift), "Ctrl+Alt+Shift+Super+K", "Ctrl+Alt+Shift+Super+K",
       "Ctrl+Alt+Shift+Super+K", "combo", "custom-combo"},
      {comboSpec(96, 0), "F5", "F5", "F5", "key", "custom-key"},
      {comboSpec(200, 0), "Key 200", "Key 200", "Key 200", "key", "custom-key"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.display);
    EXPECT_EQ(row.spec.display(), row.display);
    EXPECT_EQ(row.spec.shortTitle(), row.display);
    EXPECT_EQ(row.spec.title(), row.title);
    EXPECT_EQ(row.spec.capText(), row.capText);
    EXPECT_EQ(row.spec.logKey(), row.logKey);
    EXPECT_EQ(row.spec.logName(), row.logName);
    // empty() must be true exactly when the key is not 63, so among these rows Fn alone has advice
    // on a Mac.
    EXPECT_EQ(row.spec.advice(platform::DesktopWords::macOS).empty(), row.spec.keyCode != 63);
    EXPECT_EQ(row.spec.advice(platform::DesktopWords::linuxDesktop), "");
  }
}

// A modifier is tapped, while a combo or single key is pressed. The lower-case forms change the
// verb and leave the shortcut's name as it is.
TEST(ShortcutSpecTexts, PhrasesUseTheVerbOfTheKind) {
  EXPECT_EQ(tap(54).tapPhrase(), "Tap Right Super");
  EXPECT_EQ(tap(54).tapPhraseLower(), "tap Right Super");
  EXPECT_EQ(tap(54).tapAgain(), "Tap again");
  EXPECT_EQ(comboSpec(49, kControl | kOption).tapPhrase(), "Press Ctrl+Alt+Space");
  EXPECT_EQ(comboSpec(96, 0).tapPhraseLower(), "press F5");
  EXPECT_EQ(comboSpec(96, 0).tapAgain(), "Press again");
  EXPECT_EQ(comboSpec(2, kShift | kCommand).modifierSymbols(), "Shift+Super+");
  EXPECT_EQ(tap(63).advice(platform::DesktopWords::macOS),
            "If Fn opens the emoji picker or system dictation, set \u201CPress \U0001F310 key to\u201D to "
            "Do Nothing in Keyboard settings.");
  // A preset differs from its spec only by side: not the preset's log name.
  ShortcutSpec leftSided = tap(54);
  leftSided.side = KeySide::left;
  EXPECT_EQ(leftSided.logName(), "custom-modifierTap");
}

TEST(ShortcutSpecConstructors, TapAndCombo) {
  // Key 0 is a letter and 57 is Caps Lock; neither can be a tap, so tap() returns an empty
  // optional instead of a spec.
  EXPECT_FALSE(ShortcutSpec::tap(0));
  EXPECT_FALSE(ShortcutSpec::tap(57));
  // Fn has no left or right, so its side stays empty; key 60 below gets one.
  EXPECT_EQ(tap(63), (ShortcutSpec{Kind::modifierTap, 63, kFn, std::nullopt}));
  EXPECT_EQ(tap(60), (ShortcutSpec{Kind::modifierTap, 60, kShift, KeySide::right}));
  // Fn, the side bit and 0x10000 are masked away, so the spec keeps Command alone. Flags that
  // differ just in those bits give equal specs.
  EXPECT_EQ(ShortcutSpec::combo(2, kCommand | kFn | 0x8 | 0x10000),
            (ShortcutSpec{Kind::combo, 2, kCommand, std::nullopt}));
  // Nothing is left after the masking, so the kind becomes key. It is chosen from the masked
  // flags, not the raw ones.
  EXPECT_EQ(ShortcutSpec::combo(96, kFn | 0x10000), (ShortcutSpec{Kind::key, 96, 0, std::nullopt}));
}

struct ValidationRow {
  const char* what;
  ShortcutSpec spec;
  std::optional<std::string_view> reason;
  std::optional<ReservedCombo> reserved = std::nullopt;
};

TEST(ShortcutSpecValidation, FirstMatchingRuleDecides) {
  const ReservedCombo backupSpace{49, kControl | kOption};
  // Where rules overlap the order shows: key 10 without modifiers is unknown, not typing, and Esc
  // alone is escape. System combos match their modifiers exactly, so Command+Space is refused but
  // Command+Option+Space passes. A tap's stored side isn't checked, but its modifiers must equal
  // the key's own flag, so a side bit or Option on 54 makes it unknown. Fn in a combo, or a kind
  // that disagrees with its modifiers, is unknown too.
  const std::vector<ValidationRow> rows = {
      {"Option+Space", comboSpec(49, kOption), std::nullopt},
      {"Command+Shift+D", comboSpec(2, kCommand | kShift), std::nullopt},
      {"F5", comboSpec(96, 0), std::nullopt},
      {"Shift+F1", comboSpec(122, kShift), std::nullopt},
      {"Command+Option+A", comboSpec(0, kCommand | kOption), std::nullopt},
      {"Shift+A", comboSpec(0, kShift), ShortcutSpec::typingReason},
      {"A alone", comboSpec(0, 0), ShortcutSpec::typingReason},
      {"Space alone", comboSpec(49, 0), ShortcutSpec::typingReason},
      {"Esc with Command", comboSpec(53, kCommand), ShortcutSpec::escapeReason},
      {"Esc alone", comboSpec(53, 0), ShortcutSpec::escapeReason},
      {"key 10 (no name)", comboSpec(10, 0), ShortcutSpec::unknownReason},
      {"combo with Fn", ShortcutSpec{Kind::combo, 2, kCommand | kFn, std::nullopt}, ShortcutSpec::unknownReason},
      {"key with modifiers", ShortcutSpec{Kind::key, 96, kCommand, std::nullopt}, ShortcutSpec::unknownReason},
      {"combo without modifiers", ShortcutSpec{Kind::combo, 96, 0, std::nullopt}, ShortcutSpec::unknownReason},
      {"Command+Space", comboSpec(49, kCommand), ShortcutSpec::systemReason},
      {"Command+Q", comboSpec(12, kCommand), ShortcutSpec::systemReason},
      {"Command+Tab", comboSpec(48, kCommand), ShortcutSpec::systemReason},
      {"Command+W", comboSpec(13, kCommand), ShortcutSpec::systemReason},
      {"Command+C", comboSpec(8, kCommand), ShortcutSpec::systemReason},
      {"Control+Space", comboSpec(49, kControl), ShortcutSpec::systemReason},
      {"Command+Shift+3", comboSpec(20, kCommand | kShift), ShortcutSpec::systemReason},
      {"Command+Shift+4", comboSpec(21, kCommand | kShift), ShortcutSpec::systemReason},
      {"Command+Shift+5", comboSpec(23, kCommand | kShift), ShortcutSpec::systemReason},
      {"Command+Option+Space is not a system combo", comboSpec(49, kCommand | kOption), std::nullopt},
      {"backup without reservation", comboSpec(49, kControl | kOption), std::nullopt},
      {"backup reserved", comboSpec(49, kControl | kOption), ShortcutSpec::backupReason, backupSpace},
      {"other combo with reservation", comboSpec(2, kControl | kOption), std::nullopt, backupSpace},
      {"right Command tap", tap(54), std::nullopt},
      {"Fn tap", tap(63), std::nullopt},
      {"tap without side", ShortcutSpec{Kind::modifierTap, 54, kCommand, std::nullopt}, std::nullopt},
      {"tap with the wrong side stored", ShortcutSpec{Kind::modifierTap, 54, kCommand, KeySide::left}, std::nullopt},
      {"Caps Lock tap", ShortcutSpec{Kind::modifierTap, 57, 0x10000, std::nullopt}, ShortcutSpec::capsReason},
      {"tap of 54 with Option", ShortcutSpec{Kind::modifierTap, 54, kOption, KeySide::right},
       ShortcutSpec::unknownReason},
      {"tap of 54 with side bit", ShortcutSpec{Kind::modifierTap, 54, kCommand | 0x10, KeySide::right},
       ShortcutSpec::unknownReason},
      {"tap of a letter", ShortcutSpec{Kind::modifierTap, 0, kCommand, std::nullopt}, ShortcutSpec::unknownReason},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto got = ShortcutSpec::validate(row.spec, row.reserved);
    if (row.reason) {
      // ASSERT leaves the test at once, which keeps the next line from dereferencing an empty
      // optional.
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, platform::KeyWords::fromMacNotation(platform::SystemWords::say(*row.reason)));  // this desktop's words
    } else {
      EXPECT_FALSE(got) << *got;
    }
  }
}

TEST(ShortcutSpecJson, StoredFormIsCompactAndSorted) {
  // Members come in alphabetical order without spaces, and side is left out when empty. 1048576 is
  // the Command flag, 0x100000.
  EXPECT_EQ(ShortcutSpec::rightCommand.json(),
            R"({"keyCode":54,"kind":"modifierTap","modifiers":1048576,"side":"right"})");
  // 1048576 for Command plus 524288 for Option makes 1572864.
  EXPECT_EQ(comboSpec(40, kCommand | kOption).json(), R"({"keyCode":40,"kind":"combo","modifiers":1572864})");
  EXPECT_EQ(comboSpec(96, 0).json(), R"({"keyCode":96,"kind":"key","modifiers":0})");
  // The largest key code and 64 set bits: a reader that went through double would lose the low
  // bits, as a double holds 53.
  const ShortcutSpec huge{Kind::combo, 65535, ~std::uint64_t{0}, KeySide::left};
  EXPECT_EQ(ShortcutSpec::decode(huge.json()), huge);
}

TEST(ShortcutSpecJson, SampleShortcutsRoundTripAndAreAllowed) {
  for (const auto& sample : sampleCases()) {
    SCOPED_TRACE(sample.name);
    EXPECT_EQ(sample.spec.display(), platform::KeyWords::fromMacNotation(sample.name));
    auto decoded = ShortcutSpec::decode(sample.spec.json());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, sample.spec);
    // No reservation is passed, and that is why the Control+Option+Space sample is allowed.
    EXPECT_FALSE(ShortcutSpec::validate(*decoded));
  }
}

struct DecodeRow {
  const char* text;
  std::optional<ShortcutSpec> spec;
};

TEST(ShortcutSpecJson, DecodeAcceptsOnlyTheStoredShape) {
  const ShortcutSpec sideless{Kind::modifierTap, 54, kCommand, std::nullopt};
  // Member order is free, unknown members are skipped, and a null or absent side means none.
  // Numbers must be whole and in range: 65536 is one past the largest key code, and
  // 18446744073709551616 is one past the 64-bit maximum. Key 0 with 64 modifier bits is accepted,
  // as decoding doesn't judge whether a shortcut is allowed.
  const std::vector<DecodeRow> rows = {
      {R"({"side":"right","modifiers":1048576,"kind":"modifierTap","keyCode":54})", tap(54)},
      {R"({"keyCode":54,"kind":"modifierTap","modifiers":1048576,"side":null})", sideless},
      {R"({"keyCode":54,"kind":"modifierTap","modifiers":1048576,"extra":[1,2]})", sideless},
      {R"({"keyCode":0,"kind":"key","modifiers":18446744073709551615})",
       ShortcutSpec{Kind::key, 0, ~std::uint64_t{0}, std::nullopt}},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"[54]", std::nullopt},
      {"\"right-command\"", std::nullopt},
      {R"({"keyCode":54,"kind":"tap","modifiers":1048576})", std::nullopt},
      {R"({"keyCode":54,"modifiers":1048576})", std::nullopt},
      {R"({"kind":"key","modifiers":0})", std::nullopt},
      {R"({"keyCode":54,"kind":"key"})", std::nullopt},
      {R"({"keyCode":65536,"kind":"key","modifiers":0})", std::nullopt},
      {R"({"keyCode":-1,"kind":"key","modifiers":0})", std::nullopt},
      {R"({"keyCode":54.5,"kind":"key","modifiers":0})", std::nullopt},
      {R"({"keyCode":"54","kind":"key","modifiers":0})", std::nullopt},
      {R"({"keyCode":true,"kind":"key","modifiers":0})", std::nullopt},
      {R"({"keyCode":1,"kind":"key","modifiers":18446744073709551616})", std::nullopt},
      {R"({"keyCode":1,"kind":"key","modifiers":-5})", std::nullopt},
      {R"({"keyCode":54,"kind":"modifierTap","modifiers":1048576,"side":"middle"})", std::nullopt},
      {R"({"keyCode":54,"kind":"modifierTap","modifiers":1048576,"side":1})", std::nullopt},
      {"{\"keyCode\":54,\"kind\":\"modifierTap\",\"modifiers\":1048576,\"side\":\"\xff\"}", std::nullopt},
      {R"({"keyCode":54,"kind":"modifierTap","modifiers":1048576} trailing)", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ShortcutSpec::decode(std::string(row.text)), row.spec);
  }
  EXPECT_FALSE(ShortcutSpec::decode(std::nullopt));
}

struct ResolveRow {
  const char* what;
  std::optional<std::string> stored, legacy;
  ShortcutSpec spec;
  // True when the spec came from the legacy name; migrated then carries its JSON.
  bool migrates;
  // Separates "refused", for text that decodes but fails validation, from "unreadable", for text
  // that doesn't decode. Empty when the stored text was absent or good.
  std::string problem;
};

TEST(ShortcutSpecResolve, StoredThenLegacyThenDefault) {
  // A well-formed spec for a bare letter: it decodes, then validation refuses it as typing.
  const std::string letterA = comboSpec(0, 0).json();
  // A bad stored value is reported even when the legacy name rescues it: letter A with
  // right-control gives key 62, a migration and "refused". An unknown legacy name is no problem to
  // report; it leads to the default without a migration. A good stored value hides the legacy
  // name, so nothing migrates.
  const std::vector<ResolveRow> rows = {
      {"nothing stored", std::nullopt, std::nullopt, tap(54), false, ""},
      {"legacy option", std::nullopt, "right-option", tap(61), true, ""},
      {"legacy unknown", std::nullopt, "left-command", tap(54), false, ""},
      {"legacy empty", std::nullopt, "", tap(54), false, ""},
      {"stored combo wins over legacy", comboSpec(2, kCommand | kShift).json(), "right-option",
       comboSpec(2, kCommand | kShift), false, ""},
      {"refused stored falls back to legacy", letterA, "right-control", tap(62), true, "refused"},
      {"unreadable stored falls back to default", "{oops", std::nullopt, tap(54), false, "unreadable"},
      {"unknown kind", R"({"keyCode":54,"kind":"hold","modifiers":1048576})", std::nullopt, tap(54), false,
       "unreadable"},
      {"reserved system combo", comboSpec(49, kCommand).json(), std::nullopt, tap(54), false, "refused"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto got = ShortcutSpec::resolve(row.stored, row.legacy);
    EXPECT_EQ(got.spec, row.spec);
    EXPECT_EQ(got.migrated.has_value(), row.migrates);
    if (row.migrates) {
      // The migrated text is the JSON of the chosen spec, so once stored it can be decoded like
      // any other.
      EXPECT_EQ(*got.migrated, row.spec.json());
    }
    EXPECT_EQ(got.storedProblem, row.problem);
  }
}

TEST(PrimaryShortcut, PresetsAreDistinctRightSideTaps) {
  // A set drops duplicates, so three entries at the end prove that no two presets share a key
  // code; masks does the same for the side bits.
  std::set<std::uint16_t> codes;
  std::set<std::uint64_t> masks;
  std::vector<std::string> raws;
  for (auto preset : PrimaryShortcut::allCases) {
    codes.insert(preset.keyCode());
    masks.insert(preset.deviceMask());
    raws.emplace_back(preset.rawValue());
    EXPECT_EQ(PrimaryShortcut::fromRaw(preset.rawValue()), preset);
    // The preset must equal the tap built from its key code, and its mask the table's side bit, so
    // the two sources cannot drift apart.
    EXPECT_EQ(preset.spec(), tap(preset.keyCode()));
    EXPECT_EQ(ShortcutKeys::modifier(preset.keyCode())->deviceBit, preset.deviceMask());
    EXPECT_EQ(preset.shortTitle(), preset.spec().display());
    EXPECT_EQ(preset.title(), preset.spec().title());
    EXPECT_EQ(PrimaryShortcut::matching(preset.spec()), preset);
    EXPECT_TRUE(preset.permitsTap(preset.modifier() | preset.deviceMask() | kFn));
    for (auto other : {kShift, kControl, kOption, kCommand}) {
      // The preset's own flag is skipped, as adding it changes nothing; for right Command this
      // leaves Shift, Control and Option to be refused.
      if (other != preset.modifier()) {
        EXPECT_FALSE(preset.permitsTap(preset.modifier() | other));
      }
    }
  }
  EXPECT_EQ(codes.size(), 3u);
  EXPECT_EQ(masks.size(), 3u);
  // Compared as a vector, so the order of allCases is fixed as well as the names.
  EXPECT_EQ(raws, (std::vector<std::string>{"right-command", "right-option", "right-control"}));
  EXPECT_FALSE(PrimaryShortcut::fromRaw("Right-Command"));
  EXPECT_EQ(ShortcutSpec::rightOption, PrimaryShortcut(PrimaryShortcut::rightOption).spec());
  EXPECT_EQ(PrimaryShortcut(PrimaryShortcut::rightControl).keyName(), "control");
}

}  // namespace
}  // namespace tavrin
