/*
 * Answers questions about key codes and modifier flags from constant tables, and turns them into
 * display text and hot-key bits. Lookups scan small arrays, except names, which come from a map
 * built on first use and then kept. The function key list feeds that map as well as its own
 * membership test, so the two agree.
 */
#include "shortcut/shortcut_keys.h"

#include "platform/keyboard/key_words.h"

#include <algorithm>
#include <map>

namespace tavrin::ShortcutKeys {

namespace {

using platform::ModifierName;

const std::map<std::uint16_t, std::string_view>& nameTable() {
  static const std::map<std::uint16_t, std::string_view> table = [] {
    std::map<std::uint16_t, std::string_view> t = {
        // Letters and digits.
        {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"}, {6, "Z"}, {7, "X"},
        {8, "C"}, {9, "V"}, {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"},
        {16, "Y"}, {17, "T"}, {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"},
        {23, "5"}, {25, "9"}, {26, "7"}, {28, "8"}, {29, "0"}, {31, "O"}, {32, "U"},
        {34, "I"}, {35, "P"}, {37, "L"}, {38, "J"}, {40, "K"}, {45, "N"}, {46, "M"},
        // Punctuation: the character itself.
        {24, "="}, {27, "-"}, {30, "]"}, {33, "["}, {39, "'"}, {41, ";"}, {42, "\\"},
        {43, ","}, {44, "/"}, {47, "."}, {50, "`"},
        // Named keys.
        {36, "Return"}, {48, "Tab"}, {49, "Space"}, {51, "Delete"}, {53, "Esc"},
        {117, "Forward Delete"}, {115, "Home"}, {119, "End"}, {116, "Page Up"},
        {121, "Page Down"}, {123, "\u2190"}, {124, "\u2192"}, {125, "\u2193"},
        {126, "\u2191"},
    };
    static constexpr std::array<std::string_view, 20> fNames = {
        "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10",
        "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20"};
    // The two lists pair by position: index 4 gives code 96 the name F5. Reordering one without
    // the other mislabels keys, and the lengths must match because the loop bound comes from
    // functionKeys alone.
    for (std::size_t i = 0; i < functionKeys.size(); ++i) t[functionKeys[i]] = fNames[i];
    return t;
  }();
  return table;
}

}  // namespace

// The matcher and the recorder tell press from release by the device bit, since the shared flag
// stays set while the same modifier on the other side is still down. Fn has no side, so its own
// flag does that job.
const std::array<ModifierKey, 9> modifiers = {{
    {55, Modifier::command, 0x8, KeySide::left, ModifierName::command, "command"},
    {54, Modifier::command, 0x10, KeySide::right, ModifierName::command, "command"},
    {58, Modifier::option, 0x20, KeySide::left, ModifierName::option, "option"},
    {61, Modifier::option, 0x40, KeySide::right, ModifierName::option, "option"},
    {59, Modifier::control, 0x1, KeySide::left, ModifierName::control, "control"},
    {62, Modifier::control, 0x2000, KeySide::right, ModifierName::control, "control"},
    {56, Modifier::shift, 0x2, KeySide::left, ModifierName::shift, "shift"},
    {60, Modifier::shift, 0x4, KeySide::right, ModifierName::shift, "shift"},
    {63, Modifier::function, Modifier::function, std::nullopt, std::nullopt, "fn"},
}};

// The pointer leads into the static table, so it stays valid and its address identifies the entry;
// the matcher relies on that to skip the pressed key itself.
const ModifierKey* modifier(std::uint16_t keyCode) {
  auto it = std::find_if(modifiers.begin(), modifiers.end(),
                         [&](const ModifierKey& key) { return key.keyCode == keyCode; });
  return it == modifiers.end() ? nullptr : &*it;
}

const std::array<std::uint16_t, 20> functionKeys = {122, 120, 99,  118, 96,  97, 98,
                                                    100, 101, 109, 103, 111, 105, 107,
                                                    113, 106, 64,  79,  80,  90};

bool isFunctionKey(std::uint16_t keyCode) {
  return std::find(functionKeys.begin(), functionKeys.end(), keyCode) != functionKeys.end();
}

std::optional<std::string_view> name(std::uint16_t keyCode) {
  const auto& table = nameTable();
  auto it = table.find(keyCode);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::size_t nameCount() { return nameTable().size(); }

const std::array<SystemCombo, 14> systemCombos = {{
    {49, Modifier::command},
    {48, Modifier::command},
    {12, Modifier::command},
    {13, Modifier::command},
    {8, Modifier::command},
    {9, Modifier::command},
    {7, Modifier::command},
    {6, Modifier::command},
    {0, Modifier::command},
    {1, Modifier::command},
    {49, Modifier::control},
    {20, Modifier::command | Modifier::shift},
    {21, Modifier::command | Modifier::shift},
    {23, Modifier::command | Modifier::shift},
}};

// Flags must match bit for bit, so a caller has to strip anything beyond the listed modifiers
// first. Code 20 with Command and Shift is found, while code 20 with Command alone is not.
bool isSystemCombo(std::uint16_t keyCode, std::uint64_t flags) {
  return std::any_of(systemCombos.begin(), systemCombos.end(), [&](const SystemCombo& combo) {
    return combo.keyCode == keyCode && combo.modifiers == flags;
  });
}

std::string symbols(std::uint64_t flags) { return platform::KeyWords::comboPrefix(flags); }

// Fn is not counted, so Control, Option and Fn together give 2.
int symbolCount(std::uint64_t flags) {
  int count = 0;
  for (auto flag : {Modifier::control, Modifier::option, Modifier::shift, Modifier::command}) {
    if (flags & flag) ++count;
  }
  return count;
}

// A code missing from the table still gets a label: 10 becomes "Key 10".
std::string keyName(std::uint16_t keyCode) {
  if (auto found = name(keyCode)) return std::string(*found);
  return "Key " + std::to_string(keyCode);
}

// Control and Option together give 0x1000 | 0x800 = 0x1800, the value of kBackupCarbonModifiers;
// Fn has no bit here and is dropped.
std::uint32_t carbonModifiers(std::uint64_t flags) {
  std::uint32_t bits = 0;
  if (flags & Modifier::command) bits |= 0x100;
  if (flags & Modifier::shift) bits |= 0x200;
  if (flags & Modifier::option) bits |= 0x800;
  if (flags & Modifier::control) bits |= 0x1000;
  return bits;
}

}  // namespace tavrin::ShortcutKeys
