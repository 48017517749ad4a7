// MainMenu: the application's main menu: the application menu (the update
// check, the settings and quit) and the Edit menu, whose key equivalents serve
// the text fields of the application's windows. The installed menu is the
// process's one main menu: the application answers its key equivalents from
// every window. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/menu.h"
#include "platform/ui/ui_object.h"

namespace tavrin {

class MainMenu {
 public:
  // The menu; controller items target `controller`, the others the responder chain.
  static std::shared_ptr<platform::Menu> build(platform::ActionTarget* controller);
  static void install(std::shared_ptr<platform::Menu> menu);
  // Nothing before `install`.
  static const std::shared_ptr<platform::Menu>& installed();
};

}  // namespace tavrin
