/*
 * Builds the Shortcut page: the dictation shortcut row, the backup shortcut menu and, on a Wayland
 * session, a note with the command to bind. The note's text is worked out from the desktop's
 * current answer, once at build time and again in a registry sync step, so a late answer still
 * reaches the page.
 */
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
  // An unset hook counts as no Wayland session, and the page then ends with the backup row.
  if (!reads.waylandSession || !reads.waylandSession()) return;
  const auto triggerOf = reads.desktopBackupTrigger;
  const auto noteText = [triggerOf] { return waylandNoteWith(triggerOf ? triggerOf() : std::nullopt); };
  auto note = context.builder.noteRow(noteText(), *group);
  context.registry.setView("shortcut.waylandNote", note);
  // The desktop answers in its own time, maybe after the page was built.
  std::weak_ptr<platform::TextField> shown = note;
  // The step holds the label weakly, so it does not keep a replaced page's note alive and does
  // nothing once the note is gone.
  context.registry.setSyncStep(SettingsSyncStep::shortcutRow, "waylandNote", [shown, noteText] {
    const auto label = shown.lock();
    if (!label) return;
    const std::string text = noteText();
    if (label->stringValue() != text) label->setStringValue(text);
  });
  auto command = context.builder.noteRow(toggleCommand, *group);
  command->setSelectable(true);
}

std::string ShortcutSettingsPage::waylandNoteWith(const std::optional<std::string>& desktopTrigger) {
  // No value and an empty string differ here: no value gives the plain note, an empty string adds
  // that no key was assigned, and a trigger such as "Ctrl+D" is named in the text.
  if (!desktopTrigger) return waylandNote;
  if (desktopTrigger->empty()) {
    return std::string(waylandNote) +
           " Your desktop took the backup shortcut but gave it no key (another shortcut may hold it): "
           "give it one in the desktop's shortcut settings.";
  }
  return std::string(waylandNote) + " The backup shortcut works in every window: your desktop runs it on " +
         *desktopTrigger + ".";
}

}  // namespace tavrin
