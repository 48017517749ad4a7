#include "settings/shortcut_settings_page.h"

#include "settings/settings_rows.h"
#include "settings/shortcut_settings_row.h"
#include "shortcut/dictation_shortcuts.h"

namespace tavrin {

void ShortcutSettingsPage::build(SettingsPageContext& context) {
  auto page = context.builder.page(title);
  auto group = context.builder.settingsGroup(std::string("Keys"), *page);
  ShortcutSettingsRow::build(context, *group);
  SettingsRows::popUpRow(context, "shortcut", "Backup shortcut", "Works when the dictation key can't be used.",
                         {{DictationShortcuts::backupNameFor(false), "space"}, {DictationShortcuts::backupNameFor(true), "d"}},
                         *group);
}

}  // namespace tavrin
