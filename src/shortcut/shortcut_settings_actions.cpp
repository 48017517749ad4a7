/*
 * Carries out the two shortcut changes through DictationShortcuts: a picked preset becomes a spec
 * and goes to setPrimaryShortcut, while the switch flips a stored flag and registers again.
 */
#include "shortcut/shortcut_settings_actions.h"

namespace tavrin {

// The shortcuts are held by reference and must outlive this object.
ShortcutSettingsActions::ShortcutSettingsActions(DictationShortcuts& shortcuts, platform::Preferences preferences,
                                                 Hooks hooks)
    : shortcuts_(shortcuts), preferences_(std::move(preferences)), hooks_(std::move(hooks)) {}

void ShortcutSettingsActions::chooseCommonShortcut(const std::optional<std::string>& raw) {
  if (!mayChange() || shortcuts_.recorderBusy() || !raw) return;
  const auto preset = PrimaryShortcut::fromRaw(*raw);
  if (!preset) return;
  shortcuts_.setPrimaryShortcut(preset->spec(), "preset");
}

void ShortcutSettingsActions::switchShortcut() {
  if (!mayChange() || hooks_.previewOnly) return;
  const bool now = !preferences_.boolForKey(DictationShortcuts::kAlternativeKey);
  preferences_.set(DictationShortcuts::kAlternativeKey, now);
  if (hooks_.log) {
    hooks_.log(DiagnosticLevel::info, "settings", "change",
               {{"key", DiagnosticValue::s(DictationShortcuts::kAlternativeKey)}, {"value", DiagnosticValue::b(now)}});
  }
  // Follows the write, so that a registration reading the preference finds the new value.
  shortcuts_.registerShortcut();
}

}  // namespace tavrin
