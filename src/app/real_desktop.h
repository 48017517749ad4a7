// RealDesktop: the person's own desktop services, started when the backend
// choice names a real desktop; nothing is started for the stand-in desktop.
// It lives until the process ends. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/desktop_backend_choice.h"
#include "platform/result.h"
#include "platform/ui/menu.h"

namespace tavrin {

class LentKeyboard;

class RealDesktop {
 public:
  // Nothing to start for the stand-in desktop (a null desktop); fails with
  // what is missing on a real one.
  static platform::Result<std::unique_ptr<RealDesktop>> start(const DesktopBackendChoice& choice);
  ~RealDesktop();

  // Puts the application's status item on the session bus once the
  // application made it, with `menu` as its menu (the status menu is attached
  // to the item only while it opens). False when no tray took it (it is
  // shown once one starts); true when one did or it was shown before.
  bool showStatusItem(std::function<platform::MenuPtr()> menu);
  // The chord that pastes in the focused window, in the desktop's words.
  std::string pasteKeys() const;
  // How the dictation key is pressed where the desktop binds it to
  // `tavrin --toggle` (a Wayland session); nothing: the shortcut's own words.
  std::optional<std::string> toggleKeyPhrase() const;
  // The desktop's keyboard for the paste chord and the person's consent to
  // it, where the compositor lends none (GNOME, KDE); null elsewhere.
  LentKeyboard* lentKeyboard() const;
  RealDesktop(const RealDesktop&) = delete;
  RealDesktop& operator=(const RealDesktop&) = delete;

 private:
  RealDesktop();
  struct Services;
  std::unique_ptr<Services> services_;
};

}  // namespace tavrin
