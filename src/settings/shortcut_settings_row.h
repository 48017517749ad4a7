// ShortcutSettingsRow: the dictation shortcut row of the Shortcut page: a
// title and explanation on the left; on the right the key caps in an input
// box, the recorder's buttons ("record", "again", "use", "cancel") and the
// "Common choices" pull-down; a note row under it. The views are kept in the
// registry under "shortcut.<key>" (caps: "shortcut.caps", note:
// "shortcut.note"); `sync` applies what the shortcut subsystem says the row
// shows now. When the shown controls would leave the texts too little room
// in the narrowest window, the controls go under the texts. Main thread only.
#pragma once

#include "settings/settings_page_context.h"
#include "shortcut/shortcut_row_model.h"

namespace tavrin {

class ShortcutSettingsRow {
 public:
  // The texts' wrap width beside the controls, and the gap between them.
  static constexpr double textWidth = 140;
  static constexpr double rowGap = 16;

  static void build(SettingsPageContext& context, platform::StackView& group);
  // Sets caps, visible controls and the note (its colour by tone) from `shape`.
  static void apply(const SettingsRegistry& registry, const ShortcutRowShape& shape);
  // Whether controls this wide go under the texts rather than beside them.
  static bool stacked(double controlsWidth);

 private:
  static void arrange(const SettingsRegistry& registry);
};

}  // namespace tavrin
