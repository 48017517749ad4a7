/*
 * Builds, checks, words and stores dictation shortcuts. A spec comes from a key code and flags,
 * from a preset or from stored text. Decoding checks only the form of the text, and validate
 * decides whether the result may be used; resolve joins the two and falls back to the legacy
 * preset, then to right Command. The texts and log names look taps up in the modifier table, and
 * the presets are plain specs recognised by full equality.
 */
#include "shortcut/shortcut_spec.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/json.h"
#include "platform/keyboard/key_words.h"
#include "platform/system_words.h"

namespace tavrin {

namespace {

// Works byte by byte, which suits the ASCII verbs it is given. The lambda takes unsigned char
// because std::tolower is undefined for negative values other than EOF.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string sideWord(KeySide side) { return side == KeySide::right ? "Right " : "Left "; }

// A JSON number that is an integer (never a fraction or a Boolean) in [0, max].
std::optional<std::uint64_t> unsignedMember(const platform::Json& object, const char* key,
                                            std::uint64_t max) {
  const platform::Json* value = platform::jsonMember(object, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    // The limit is inclusive: with a max of 65535, 65535 is returned and 65536 gives nothing.
    if (number <= max) return number;
    return std::nullopt;
  }
  if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    // The sign is tested before the cast, since -1 would turn into the largest 64-bit value and
    // pass the limit used for modifiers.
    if (number >= 0 && static_cast<std::uint64_t>(number) <= max) {
      return static_cast<std::uint64_t>(number);
    }
  }
  return std::nullopt;
}

}  // namespace

// These words go into the stored JSON and the log. kindFromRaw must accept the same ones, or
// shortcuts already stored become unreadable.
std::string_view rawValue(ShortcutSpec::Kind kind) {
  switch (kind) {
    case ShortcutSpec::Kind::modifierTap: return "modifierTap";
    case ShortcutSpec::Kind::combo: return "combo";
    case ShortcutSpec::Kind::key: return "key";
  }
  // Reached only by a value outside the enum.
  return "key";
}

std::string_view rawValue(KeySide side) { return side == KeySide::left ? "left" : "right"; }

std::optional<ShortcutSpec::Kind> kindFromRaw(std::string_view raw) {
  if (raw == "modifierTap") return ShortcutSpec::Kind::modifierTap;
  if (raw == "combo") return ShortcutSpec::Kind::combo;
  if (raw == "key") return ShortcutSpec::Kind::key;
  return std::nullopt;
}

std::optional<KeySide> sideFromRaw(std::string_view raw) {
  if (raw == "left") return KeySide::left;
  if (raw == "right") return KeySide::right;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Constructors and presets

std::optional<ShortcutSpec> ShortcutSpec::tap(std::uint16_t keyCode) {
  const ModifierKey* entry = ShortcutKeys::modifier(keyCode);
  if (!entry) return std::nullopt;
  // Flag and side are copied from the table entry, so the result has the modifiers value that
  // validate compares with that same entry.
  return ShortcutSpec{Kind::modifierTap, keyCode, entry->flag, entry->side};
}

ShortcutSpec ShortcutSpec::combo(std::uint16_t keyCode, std::uint64_t flags) {
  // Bits outside the typing mask are dropped before the kind is chosen. Flags holding only such
  // bits therefore give a `key` with modifiers 0, which keeps kind and modifiers in the agreement
  // validate demands.
  const std::uint64_t held = flags & ShortcutKeys::typingMask;
  return ShortcutSpec{held ? Kind::combo : Kind::key, keyCode, held, std::nullopt};
}

// These three must equal what PrimaryShortcut::spec builds from its own key codes and flags. If
// they drift apart, matching no longer recognises them and logName reports a custom shortcut.
const ShortcutSpec ShortcutSpec::rightCommand{Kind::modifierTap, 54, Modifier::command, KeySide::right};
const ShortcutSpec ShortcutSpec::rightOption{Kind::modifierTap, 61, Modifier::option, KeySide::right};
const ShortcutSpec ShortcutSpec::rightControl{Kind::modifierTap, 62, Modifier::control, KeySide::right};

// ---------------------------------------------------------------------------
// Validation

std::optional<std::string> ShortcutSpec::validate(const ShortcutSpec& spec,
                                                  std::optional<ReservedCombo> reserved) {
  // Taps are settled entirely in this branch, so the system and reserved checks below never apply
  // to them. The side is not examined.
  if (spec.kind == Kind::modifierTap) {
    // Tested before the table lookup so that Caps Lock gets its own text, not the general refusal.
    if (spec.keyCode == ShortcutKeys::capsLockKeyCode) return std::string(capsReason);
    const ModifierKey* entry = ShortcutKeys::modifier(spec.keyCode);
    if (entry && spec.modifiers == entry->flag) return std::nullopt;
    return std::string(unknownReason);
  }
  // Comes before the modifier checks, so Esc is refused with this text whatever is held with it.
  if (spec.keyCode == ShortcutKeys::escapeKeyCode) return std::string(escapeReason);
  // combo masks its flags, but decode accepts any 64-bit number, so stray bits have to be caught
  // here.
  if (spec.modifiers & ~ShortcutKeys::typingMask) return std::string(unknownReason);
  // A `key` must have no modifiers and a `combo` at least one. A stored combo with modifiers 0
  // compares false with true and is refused.
  if ((spec.kind == Kind::key) != (spec.modifiers == 0)) return std::string(unknownReason);
  if (!ShortcutKeys::name(spec.keyCode)) return std::string(unknownReason);
  // Without a strong modifier the key would be taken away from typing, so only function keys pass.
  if (!(spec.modifiers & ShortcutKeys::strongMask) && !ShortcutKeys::isFunctionKey(spec.keyCode)) {
    return platform::KeyWords::fromMacNotation(typingReason);
  }
  if (ShortcutKeys::isSystemCombo(spec.keyCode, spec.modifiers)) return platform::SystemWords::say(systemReason);
  // Both code and modifiers must match: the backup's key with other modifiers is still allowed.
  // resolve passes no reserved pair, so stored text skips this check.
  if (reserved && *reserved == ReservedCombo{spec.keyCode, spec.modifiers}) {
    return std::string(backupReason);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Texts

const ModifierKey* ShortcutSpec::listedTap() const {
  // Null has two causes: the spec is no tap, or its code is not in the table. The text methods
  // treat both alike and fall back to the modifier symbols and key name.
  if (kind != Kind::modifierTap) return nullptr;
  return ShortcutKeys::modifier(keyCode);
}

std::string ShortcutSpec::display() const {
  const ModifierKey* entry = listedTap();
  if (!entry) return ShortcutKeys::symbols(modifiers) + ShortcutKeys::keyName(keyCode);
  // An entry without a word has no symbol to look up, so this test must precede the dereference
  // below.
  if (!entry->word) return "Fn";
  const std::string symbol(platform::KeyWords::symbol(*entry->word));
  return side ? sideWord(*side) + symbol : symbol;
}

std::string ShortcutSpec::title() const {
  const ModifierKey* entry = listedTap();
  if (!entry) return display();
  if (!entry->word) return "Fn";
  const std::string name(platform::KeyWords::name(*entry->word));
  return side ? sideWord(*side) + name : name;
}

// Unlike display and title, this leaves the side out for a listed tap.
std::string ShortcutSpec::capText() const {
  const ModifierKey* entry = listedTap();
  if (!entry) return display();
  if (!entry->word) return "Fn";
  return platform::KeyWords::capText(*entry->word);
}

// Only a listed tap is named in the log. Other shortcuts give just their kind, such as "combo", so
// the key itself is not revealed.
std::string ShortcutSpec::logKey() const {
  const ModifierKey* entry = listedTap();
  if (!entry) return std::string(rawValue(kind));
  if (!side) return std::string(entry->logName);
  return std::string(rawValue(*side)) + "-" + std::string(entry->logName);
}

// Empty is the normal answer, and noteText relies on it to move on to its general hint.
std::string ShortcutSpec::advice(platform::DesktopWords words) const {
  if (!platform::SystemWords::meaningful("Fn", words)) return {};
  if (listedTap() && keyCode == ShortcutKeys::fnKeyCode) return std::string(fnAdvice);
  return {};
}

std::string ShortcutSpec::verb() const { return kind == Kind::modifierTap ? "Tap" : "Press"; }

std::string ShortcutSpec::tapPhrase() const { return verb() + " " + display(); }

std::string ShortcutSpec::tapPhraseLower() const { return lower(verb()) + " " + display(); }

std::string ShortcutSpec::tapAgain() const { return verb() + " again"; }

// Presets log their raw value; a combo, for example, becomes "custom-combo".
std::string ShortcutSpec::logName() const {
  if (auto preset = PrimaryShortcut::matching(*this)) return std::string(preset->rawValue());
  return "custom-" + std::string(rawValue(kind));
}

// ---------------------------------------------------------------------------
// Stored form

std::string ShortcutSpec::json() const {
  platform::Json object = platform::Json::object();
  object["keyCode"] = keyCode;
  object["kind"] = std::string(rawValue(kind));
  object["modifiers"] = modifiers;
  // Leaving the member out lets decode return an absent side, so the decoded spec equals the one
  // written.
  if (side) object["side"] = std::string(rawValue(*side));
  auto written = platform::writeJson(object, platform::kJsonCompactSorted);
  return written.text.value_or(std::string());
}

// Any missing or malformed member rejects the whole text; there are no partial results. Whether
// the shortcut is allowed is left to validate.
std::optional<ShortcutSpec> ShortcutSpec::decode(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto object = platform::parseJsonObject(*text);
  if (!object) return std::nullopt;

  auto kindText = platform::jsonString(*object, "kind");
  if (!kindText) return std::nullopt;
  auto parsedKind = kindFromRaw(*kindText);
  if (!parsedKind) return std::nullopt;

  // This limit makes the later cast to 16 bits lossless; without it 65536 would wrap to key code
  // 0.
  auto code = unsignedMember(*object, "keyCode", std::numeric_limits<std::uint16_t>::max());
  auto flags = unsignedMember(*object, "modifiers", std::numeric_limits<std::uint64_t>::max());
  if (!code || !flags) return std::nullopt;

  std::optional<KeySide> parsedSide;
  // A null side counts as absent. Any other value must be "left" or "right", or the text is
  // rejected.
  if (const platform::Json* sideValue = platform::jsonMember(*object, "side");
      sideValue && !sideValue->is_null()) {
    if (!sideValue->is_string()) return std::nullopt;
    parsedSide = sideFromRaw(sideValue->get<std::string>());
    if (!parsedSide) return std::nullopt;
  }
  return ShortcutSpec{*parsedKind, static_cast<std::uint16_t>(*code), *flags, parsedSide};
}

ShortcutResolution ShortcutSpec::resolve(const std::optional<std::string>& stored,
                                               const std::optional<std::string>& legacy) {
  // Set only when a stored text fails, and passed along with whichever fallback is used, so the
  // caller can tell a bad text from an absent one.
  std::string problem;
  if (stored) {
    auto spec = decode(stored);
    // validate returns a refusal text, so an empty result means the spec is allowed.
    if (spec && !validate(*spec)) return ShortcutResolution{*spec, std::nullopt, {}};
    problem = spec ? "refused" : "unreadable";
  }
  // Also tried after a stored text was passed over. The preset's JSON is then returned as
  // `migrated` for the caller to write back.
  if (legacy) {
    if (auto preset = PrimaryShortcut::fromRaw(*legacy)) {
      const ShortcutSpec spec = preset->spec();
      return ShortcutResolution{spec, spec.json(), problem};
    }
  }
  // No `migrated` text here: falling back to the default does not ask for anything to be stored.
  return ShortcutResolution{rightCommand, std::nullopt, problem};
}

// ---------------------------------------------------------------------------
// Presets

const std::array<PrimaryShortcut, 3> PrimaryShortcut::allCases = {
    PrimaryShortcut::rightCommand, PrimaryShortcut::rightOption, PrimaryShortcut::rightControl};

std::optional<PrimaryShortcut> PrimaryShortcut::fromRaw(std::string_view raw) {
  for (auto preset : allCases) {
    if (preset.rawValue() == raw) return preset;
  }
  return std::nullopt;
}

// Compares all four fields. A tap of key code 54 with the Command flag but no side is not the
// right Command preset, so logName gives "custom-modifierTap".
std::optional<PrimaryShortcut> PrimaryShortcut::matching(const ShortcutSpec& spec) {
  for (auto preset : allCases) {
    if (preset.spec() == spec) return preset;
  }
  return std::nullopt;
}

std::string_view PrimaryShortcut::rawValue() const {
  switch (value_) {
    case rightCommand: return "right-command";
    case rightOption: return "right-option";
    case rightControl: return "right-control";
  }
  return "right-command";
}

std::uint16_t PrimaryShortcut::keyCode() const {
  switch (value_) {
    case rightCommand: return 54;
    case rightOption: return 61;
    case rightControl: return 62;
  }
  return 54;
}

std::uint64_t PrimaryShortcut::modifier() const {
  switch (value_) {
    case rightCommand: return Modifier::command;
    case rightOption: return Modifier::option;
    case rightControl: return Modifier::control;
  }
  return Modifier::command;
}

std::uint64_t PrimaryShortcut::deviceMask() const {
  switch (value_) {
    case rightCommand: return 0x10;
    case rightOption: return 0x40;
    case rightControl: return 0x2000;
  }
  return 0x10;
}

platform::ModifierName PrimaryShortcut::word() const {
  switch (value_) {
    case rightCommand: return platform::ModifierName::command;
    case rightOption: return platform::ModifierName::option;
    case rightControl: return platform::ModifierName::control;
  }
  return platform::ModifierName::command;
}

std::string PrimaryShortcut::title() const { return "Right " + std::string(platform::KeyWords::name(word())); }

std::string_view PrimaryShortcut::symbol() const { return platform::KeyWords::symbol(word()); }

std::string_view PrimaryShortcut::keyName() const {
  switch (value_) {
    case rightCommand: return "command";
    case rightOption: return "option";
    case rightControl: return "control";
  }
  return "command";
}

std::string PrimaryShortcut::shortTitle() const { return "Right " + std::string(symbol()); }

// Every preset is a right-hand key, so the side is fixed.
ShortcutSpec PrimaryShortcut::spec() const {
  return ShortcutSpec{ShortcutSpec::Kind::modifierTap, keyCode(), modifier(), KeySide::right};
}

bool PrimaryShortcut::permitsTap(std::uint64_t flags) const {
  // The preset's own flag is removed from the mask because it is set while its key is down. For
  // right Command, flags with Command alone leave 0 and permit the tap; Command with Shift leaves
  // the Shift bit and does not. Bits outside the typing mask are ignored.
  const std::uint64_t others = ShortcutKeys::typingMask & ~modifier();
  return (flags & others) == 0;
}

}  // namespace tavrin
