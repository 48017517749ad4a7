// ShortcutSettingsPage: the dictation shortcut row and the backup shortcut
// choice ("space" or "d"); on a Wayland session, how to bind the toggle
// command, since our keys arrive only while an X window has focus there, and
// the key the desktop's own shortcut service gave the backup chord, if it
// runs it for us (a taken chord gets none and says nothing else, so the page
// says so). Main thread only.
#pragma once

#include <optional>
#include <string>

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
  // The Wayland note with the desktop's key for the backup chord (none: the
  // desktop does not run it; empty: it gave it no key).
  static std::string waylandNoteWith(const std::optional<std::string>& desktopTrigger);
};

}  // namespace tavrin
