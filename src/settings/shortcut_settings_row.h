// ShortcutSettingsRow: the dictation shortcut row of the Shortcut page: a
// title and explanation on the left; on the right the key caps in an input
// box, the recorder's buttons ("record", "again", "use", "cancel") and the
// "Common choices" pull-down; a note row under it. The views are kept in the
// registry under "shortcut.<key>" (caps: "shortcut.caps", note:
// "shortcut.note"); `sync` applies what the shortcut subsystem says the row
// shows now. Main thread only.
#pragma once

#include "settings/settings_page_context.h"
#include "shortcut/shortcut_row_model.h"

namespace tavrin {

class ShortcutSettingsRow {
 public:
  static void build(SettingsPageContext& context, platform::StackView& group);
  // Sets caps, visible controls and the note (its colour by tone) from `shape`.
  static void apply(const SettingsRegistry& registry, const ShortcutRowShape& shape);
};

}  // namespace tavrin
