// The dictation shortcut as one value: a modifier key tapped alone
// (`modifierTap`), a key pressed while Shift, Control, Option or Command is
// held (`combo`) or a key pressed alone (`key`). Holds the three presets, the
// texts shown to the user and written to the log, the rule that decides
// whether a spec may be the dictation shortcut, and the stored JSON form
// (compact, sorted keys; "side" left out when absent). Pure value code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/desktop_words.h"
#include "shortcut/shortcut_keys.h"

namespace tavrin {

// A (key code, modifiers) pair that the recorder may not take (the backup shortcut).
struct ReservedCombo {
  std::uint16_t keyCode = 0;
  std::uint64_t modifiers = 0;
  bool operator==(const ReservedCombo&) const = default;
};

struct ShortcutResolution;

struct ShortcutSpec {
  enum class Kind { modifierTap, combo, key };
  using Side = KeySide;

  Kind kind = Kind::modifierTap;
  std::uint16_t keyCode = 0;
  std::uint64_t modifiers = 0;
  std::optional<Side> side;

  bool operator==(const ShortcutSpec&) const = default;

  // Refusal texts.
  static constexpr std::string_view typingReason =
      "That key is needed for typing. Add \u2318, \u2325 or \u2303, or pick a function key.";
  static constexpr std::string_view systemReason = "macOS already uses this shortcut. Pick another.";
  static constexpr std::string_view capsReason = "Caps Lock can't be used. Pick another key.";
  static constexpr std::string_view escapeReason =
      "Esc cancels dictation, so it can't be the shortcut.";
  static constexpr std::string_view backupReason = "That is the backup shortcut. Pick another.";
  static constexpr std::string_view unknownReason = "That key can't be used. Pick another.";
  static constexpr std::string_view fnAdvice =
      "If Fn opens the emoji picker or system dictation, set \u201CPress \U0001F310 key to\u201D "
      "to Do Nothing in Keyboard settings.";

  // The tap of a modifier key; nullopt for a code that is not a modifier key.
  static std::optional<ShortcutSpec> tap(std::uint16_t keyCode);
  // A key with the typing modifiers of `flags`: `combo` when any, else `key`.
  static ShortcutSpec combo(std::uint16_t keyCode, std::uint64_t flags);

  static const ShortcutSpec rightCommand;
  static const ShortcutSpec rightOption;
  static const ShortcutSpec rightControl;

  // Nothing when this shortcut may be the dictation shortcut, else the refusal text.
  static std::optional<std::string> validate(const ShortcutSpec& spec,
                                             std::optional<ReservedCombo> reserved = std::nullopt);

  // Texts.
  std::string display() const;
  std::string title() const;
  std::string capText() const;
  std::string shortTitle() const { return display(); }
  std::string modifierSymbols() const { return ShortcutKeys::symbols(modifiers); }
  std::string logKey() const;
  // What to change in the system for this key; empty where the key means
  // nothing to the desktop (Fn on Linux).
  std::string advice(platform::DesktopWords words = platform::kHereWords) const;
  std::string verb() const;
  std::string tapPhrase() const;
  std::string tapPhraseLower() const;
  std::string tapAgain() const;
  std::string logName() const;

  // Stored JSON text; empty if it cannot be encoded.
  std::string json() const;
  // The shortcut from a stored text; nullopt on any failure.
  static std::optional<ShortcutSpec> decode(const std::optional<std::string>& text);

  // The shortcut to use from the stored and legacy preference texts (see ShortcutResolution).
  static ShortcutResolution resolve(const std::optional<std::string>& stored,
                            const std::optional<std::string>& legacy);

 private:
  // Kind `modifierTap` with a key code from the modifier table.
  const ModifierKey* listedTap() const;
};

// What `ShortcutSpec::resolve` found: the shortcut to use, and the JSON text to write
// back when the legacy preset was migrated.
struct ShortcutResolution {
  ShortcutSpec spec;
  std::optional<std::string> migrated;
  // Why a stored text was passed over ("unreadable" or "refused"); empty when
  // the stored text was used or absent.
  std::string storedProblem;
};

std::string_view rawValue(ShortcutSpec::Kind kind);
std::string_view rawValue(KeySide side);
std::optional<ShortcutSpec::Kind> kindFromRaw(std::string_view raw);
std::optional<KeySide> sideFromRaw(std::string_view raw);

// The three built-in modifier taps.
class PrimaryShortcut {
 public:
  enum Value { rightCommand, rightOption, rightControl };

  constexpr PrimaryShortcut(Value value) : value_(value) {}  // NOLINT: implicit like an enum
  static const std::array<PrimaryShortcut, 3> allCases;
  // Accepts exactly "right-command", "right-option" and "right-control".
  static std::optional<PrimaryShortcut> fromRaw(std::string_view raw);
  // The preset whose spec equals `spec` exactly, if any.
  static std::optional<PrimaryShortcut> matching(const ShortcutSpec& spec);

  Value value() const { return value_; }
  std::string_view rawValue() const;
  std::uint16_t keyCode() const;
  std::uint64_t modifier() const;
  std::uint64_t deviceMask() const;
  // The key's words from the platform's KeyWords table ("Right Super" on Linux).
  platform::ModifierName word() const;
  std::string title() const;
  std::string_view symbol() const;
  // The stable lower-case name ("command"), as log keys and stored names use it.
  std::string_view keyName() const;
  std::string shortTitle() const;
  ShortcutSpec spec() const;
  // True when none of the other three typing modifiers is in `flags`.
  bool permitsTap(std::uint64_t flags) const;

  bool operator==(const PrimaryShortcut&) const = default;

 private:
  Value value_;
};

}  // namespace tavrin
