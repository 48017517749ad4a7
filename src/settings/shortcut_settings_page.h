// ShortcutSettingsPage: the dictation shortcut row and the backup shortcut
// choice ("space" or "d"). Main thread only.
#pragma once

#include "settings/settings_page_context.h"

namespace tavrin {

class ShortcutSettingsPage {
 public:
  static constexpr const char* title = "Shortcut";
  static void build(SettingsPageContext& context);
};

}  // namespace tavrin
