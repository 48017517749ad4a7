// The stored dictation shortcut (its JSON text in the preferences) and the
// legacy preset name, read the way the shortcut settings resolve them at start.
// The input is the stored text; a second text after the first NUL is the legacy one.
// Holds: a decoded shortcut written and decoded again is equal; the resolved
// shortcut is one the rules allow; every text of it can be made.
#include <string>

#include "fuzz_root.h"
#include "shortcut/shortcut_spec.h"

namespace {

void describe(const tavrin::ShortcutSpec& spec) {
  (void)spec.display();
  (void)spec.title();
  (void)spec.capText();
  (void)spec.logKey();
  (void)spec.advice();
  (void)spec.verb();
  (void)spec.tapPhrase();
  (void)spec.tapPhraseLower();
  (void)spec.tapAgain();
  (void)spec.logName();
  (void)spec.modifierSymbols();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrin::ShortcutSpec;
  using tavrin::fuzz::require;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string stored = input.substr(0, split);
  const std::optional<std::string> legacy =
      split == std::string::npos ? std::nullopt : std::optional<std::string>(input.substr(split + 1));

  if (const auto spec = ShortcutSpec::decode(stored)) {
    describe(*spec);
    (void)ShortcutSpec::validate(*spec);
    const std::string json = spec->json();
    require(!json.empty(), "a decoded shortcut cannot be written");
    require(ShortcutSpec::decode(json) == spec, "a shortcut read back different");
  }
  const auto resolution = ShortcutSpec::resolve(stored, legacy);
  describe(resolution.spec);
  require(!ShortcutSpec::validate(resolution.spec).has_value(), "a refused shortcut was resolved for use");
  if (resolution.migrated) {
    require(ShortcutSpec::decode(*resolution.migrated) == resolution.spec, "a migrated shortcut reads back different");
  }
  return 0;
}
