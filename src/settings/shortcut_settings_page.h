// ShortcutSettingsPage: the dictation shortcut row and the backup shortcut
// choice ("space" or "d"); on a Wayland session, how to bind the toggle
// command, since our keys arrive only while an X window has focus there.
// Main thread only.
#pragma once

#include "settings/settings_page_context.h"

namespace tavrin {

class ShortcutSettingsPage {
 public:
  static constexpr const char* title = "Shortcut";
  static constexpr const char* waylandNote =
      "On Wayland, Tavrin hears its keys only while an X11 app is in front: in your desktop's keyboard settings, "
      "bind your dictation key to this command.";
  static constexpr const char* toggleCommand = "tavrin --toggle";
  static void build(SettingsPageContext& context);
};

}  // namespace tavrin
