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
  const auto& reads = context.dispatcher.context().reads;
  if (!reads.waylandSession || !reads.waylandSession()) return;
  context.builder.noteRow(waylandNote, *group);
  auto command = context.builder.noteRow(toggleCommand, *group);
  command->setSelectable(true);
}

}  // namespace tavrin
