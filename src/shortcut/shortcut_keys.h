// The fixed key tables of the dictation shortcut: modifier masks, the nine
// modifier keys with their flag, side bit, side, word and log name, the function
// keys, key names by virtual key code, the shortcuts the system keeps for
// itself, and the texts and hot-key bits derived from a modifier-flag word.
// How a modifier is named in texts comes from the platform's KeyWords table.
// Pure data: no platform state. Key codes and flag values are a stored format.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard/key_event.h"
#include "platform/keyboard/key_words.h"

namespace tavrin {

// Device-independent modifier flags of the event modifier word.
namespace Modifier = platform::ModifierFlag;

enum class KeySide { left, right };

struct ModifierKey {
  std::uint16_t keyCode;
  std::uint64_t flag;
  std::uint64_t deviceBit;  // Fn: its own flag
  std::optional<KeySide> side;
  std::optional<platform::ModifierName> word;  // none: Fn, named "Fn" everywhere
  std::string_view logName;                    // the stable name in log keys ("command")
};

struct SystemCombo {
  std::uint16_t keyCode;
  std::uint64_t modifiers;
};

namespace ShortcutKeys {

// Shift, Control, Option and Command.
inline constexpr std::uint64_t typingMask = 0x1E0000;
// Control, Option and Command (Shift excluded).
inline constexpr std::uint64_t strongMask = 0x1C0000;

inline constexpr std::uint16_t escapeKeyCode = 53;
inline constexpr std::uint16_t capsLockKeyCode = 57;
inline constexpr std::uint16_t fnKeyCode = 63;

// The nine modifier keys, left keys before right ones, Fn last.
extern const std::array<ModifierKey, 9> modifiers;
// The entry for a key code, or null.
const ModifierKey* modifier(std::uint16_t keyCode);

// F1 to F20 in order.
extern const std::array<std::uint16_t, 20> functionKeys;
bool isFunctionKey(std::uint16_t keyCode);

// The name of a key code from the name table, or nullopt.
std::optional<std::string_view> name(std::uint16_t keyCode);
// Number of key codes with a name.
std::size_t nameCount();

// Shortcuts the system keeps, compared by exact key code and modifiers.
extern const std::array<SystemCombo, 14> systemCombos;
bool isSystemCombo(std::uint16_t keyCode, std::uint64_t modifiers);

// The flags present as KeyWords writes them before a key ("⌃⌥" / "Ctrl+Alt+").
std::string symbols(std::uint64_t flags);
// Number of those symbols.
int symbolCount(std::uint64_t flags);
// The table's name, else "Key " and the decimal key code.
std::string keyName(std::uint16_t keyCode);
// Hot-key modifier bits: Command 0x100, Shift 0x200, Option 0x800, Control 0x1000.
std::uint32_t carbonModifiers(std::uint64_t flags);

}  // namespace ShortcutKeys
}  // namespace tavrin
