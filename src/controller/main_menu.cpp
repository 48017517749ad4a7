/*
 * Assembles two submenus under an untitled root menu and keeps the installed menu in a
 * function-local static. Building only makes the objects; they take effect once install hands the
 * menu to the application, and installed then returns that same menu.
 */
#include "controller/main_menu.h"

#include "platform/ui/application.h"

namespace tavrin {

namespace {

std::shared_ptr<platform::Menu>& current() {
  static std::shared_ptr<platform::Menu> menu;
  return menu;
}

// A null target, the default, leaves the action to the responder chain, as Quit and the editing
// commands need.
platform::MenuItem* add(platform::Menu& menu, const std::string& title, const std::string& action,
                        const std::string& key, platform::ActionTarget* target = nullptr) {
  platform::MenuItem* item = menu.addItem(title, action, key);
  item->setTarget(target);
  return item;
}

}  // namespace

std::shared_ptr<platform::Menu> MainMenu::build(platform::ActionTarget* controller) {
  auto application = std::make_shared<platform::Menu>();
  add(*application, "Check for Updates…", "checkForUpdatesFromMenu", "", controller);
  add(*application, "Settings…", "showSettings", ",", controller);
  application->addItem(platform::MenuItem::separatorItem());
  add(*application, "Quit Tavrin", "terminate", "q");

  auto edit = std::make_shared<platform::Menu>("Edit");
  add(*edit, "Cut", "cut", "x");
  add(*edit, "Copy", "copy", "c");
  add(*edit, "Paste", "paste", "v");
  add(*edit, "Select All", "selectAll", "a");

  auto menu = std::make_shared<platform::Menu>();
  menu->addItem("", "")->setSubmenu(application);
  menu->addItem("Edit", "")->setSubmenu(edit);
  return menu;
}

void MainMenu::install(std::shared_ptr<platform::Menu> menu) {
  // Copied first, because the next line moves the argument away.
  current() = menu;
  platform::Application::shared().setMainMenu(std::move(menu));
}

const std::shared_ptr<platform::Menu>& MainMenu::installed() { return current(); }

}  // namespace tavrin
