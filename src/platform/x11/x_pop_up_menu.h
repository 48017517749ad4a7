// XPopUpMenu: a menu opened on screen as a popup window (override-redirect,
// placed by us): one row per visible item (separators thin, disabled items
// dimmed, a check mark for items that are on), the row under the pointer
// highlighted, a release on an enabled row choosing it, a press outside or
// Escape closing it with no choice. It holds the pointer and the keyboard
// while open so a press anywhere reaches it; Up and Down walk the usable rows
// of the open level, Right (or Return) opens a row's submenu and enters it,
// Left and Escape go back out of it, Return chooses. Pop-up buttons open their menu below
// themselves (a pull-down without its title item) and choose with chooseItemAt; the status item's menu opens
// where the desktop asks and performs the item's action. Main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/popup_button.h"
#include "platform/ui/window.h"
#include "platform/x11/x_window_server.h"

namespace tavrin::platform::x11 {

class XPopUpMenu {
 public:
  static constexpr double kRowHeight = 22;
  static constexpr double kSeparatorHeight = 9;

  explicit XPopUpMenu(XWindowServer& server);
  ~XPopUpMenu();
  XPopUpMenu(const XPopUpMenu&) = delete;
  XPopUpMenu& operator=(const XPopUpMenu&) = delete;

  using Chosen = std::function<void(std::optional<std::size_t> index)>;
  // A menu of its own plays its opening (and its items are enabled by who
  // answers them); a pop-up button's menu is its list of choices as it is;
  // a pull-down's lists the choices after its title item.
  enum class Opening { menu, choices, pullDown };
  // Shows `menu` with its top-left corner at `topLeft` (global points, kept
  // on the screen); `chosen` hears the picked item's index, or nothing.
  void open(Menu& menu, Point topLeft, Chosen chosen, Opening opening = Opening::menu);
  // The pop-up button's menu below the button.
  void openFor(PopUpButton& button);
  // The menu at a root pixel (the status item's, when the tray asks), its
  // items' actions performed.
  void openAtRootPixel(Menu& menu, int x, int y);
  // Every menu the application pops up (Menu::popUp: the settings window's
  // menu buttons, the quick controls' languages) opens here, its chosen item
  // performing its action; until this object ends.
  void presentPopUps();
  void close();
  bool isOpen() const { return window_ && window_->isVisible(); }
  Window* window() const { return window_.get(); }
  // The open submenu's window; null when none is open.
  Window* submenuWindow() const { return subWindow_.get(); }

 private:
  // The rows of one open list and the one the keyboard is on.
  struct Level {
    std::vector<View*> rows;  // owned by the list's window
    std::optional<std::size_t> hot;
  };

  void finish(std::optional<std::size_t> index);
  void openSubmenu(MenuItem& item, const Rect& row);
  void closeSubmenu();
  bool handleKey(const KeyStroke& key);
  void moveHot(Level& level, int step);
  void enterSubmenu();
  void activateHot();

  XWindowServer& server_;
  std::unique_ptr<Panel> window_;
  std::unique_ptr<Panel> subWindow_;
  MenuItem* submenuOf_ = nullptr;
  Level main_;
  Level sub_;
  bool inSubmenu_ = false;
  std::shared_ptr<Menu> subMenu_;
  std::shared_ptr<Menu> menu_;
  Chosen chosen_;
  bool presentsPopUps_ = false;
};

}  // namespace tavrin::platform::x11
