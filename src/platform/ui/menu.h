// Menu and MenuItem: an ordered list of items with titles, actions sent by
// name to a target (or the application's default target), key equivalents,
// states, tags, represented objects and submenus. Menus are never tracked on
// screen: open() plays the opening callbacks, performActionForItemAt sends
// an item's action as a click on it would. With autoenablesItems, update()
// enables exactly the items whose action someone answers (items with a
// submenu stay enabled).
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/image.h"

namespace tavrin::platform {

class Menu;

class MenuItem : public UIObject, public std::enable_shared_from_this<MenuItem> {
 public:
  MenuItem() = default;
  MenuItem(std::string title, std::string action, std::string keyEquivalent = "")
      : title_(std::move(title)), action_(std::move(action)), keyEquivalent_(std::move(keyEquivalent)) {}
  static std::shared_ptr<MenuItem> make(std::string title, std::string action = "", std::string keyEquivalent = "");
  static std::shared_ptr<MenuItem> separatorItem();

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::optional<AttributedText>& attributedTitle() const { return attributedTitle_; }
  void setAttributedTitle(std::optional<AttributedText> t);
  const std::string& action() const { return action_; }
  void setAction(std::string a) { action_ = std::move(a); }
  ActionTarget* target() const { return target_; }
  void setTarget(ActionTarget* t) { target_ = t; }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string k) { keyEquivalent_ = std::move(k); }
  unsigned keyEquivalentModifierMask = KeyModifier::command;
  ControlState state() const { return state_; }
  void setState(ControlState s) { state_ = s; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool h) { hidden_ = h; }
  bool isHiddenOrHasHiddenAncestor() const;
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  const std::any& representedObject() const { return represented_; }
  void setRepresentedObject(std::any o) { represented_ = std::move(o); }
  // The represented object when it holds a T.
  template <class T>
  const T* representedAs() const {
    return std::any_cast<T>(&represented_);
  }
  const std::shared_ptr<Menu>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> menu);
  bool hasSubmenu() const { return submenu_ != nullptr; }
  bool isSeparatorItem() const { return separator_; }
  const std::optional<Image>& image() const { return image_; }
  void setImage(std::optional<Image> i) { image_ = std::move(i); }
  const std::optional<std::string>& toolTip() const { return toolTip_; }
  void setToolTip(std::optional<std::string> t) { toolTip_ = std::move(t); }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }
  int indentationLevel = 0;
  // A custom view shown instead of the title.
  std::shared_ptr<View> view;
  Menu* menu() const { return menu_; }

 private:
  friend class Menu;
  std::string title_;
  std::optional<AttributedText> attributedTitle_;
  std::string action_;
  ActionTarget* target_ = nullptr;
  std::string keyEquivalent_;
  ControlState state_ = ControlState::off;
  bool enabled_ = true;
  bool hidden_ = false;
  int tag_ = 0;
  std::any represented_;
  std::shared_ptr<Menu> submenu_;
  bool separator_ = false;
  std::optional<Image> image_;
  std::optional<std::string> toolTip_;
  std::string identifier_;
  Menu* menu_ = nullptr;
};

using MenuItemPtr = std::shared_ptr<MenuItem>;

class Menu : public UIObject, public std::enable_shared_from_this<Menu> {
 public:
  explicit Menu(std::string title = "") : title_(std::move(title)) {}
  ~Menu() override;

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::vector<MenuItemPtr>& items() const { return items_; }
  std::size_t numberOfItems() const { return items_.size(); }
  MenuItem* addItem(MenuItemPtr item);
  MenuItem* addItem(std::string title, std::string action = "", std::string keyEquivalent = "");
  MenuItem* insertItem(MenuItemPtr item, std::size_t index);
  void removeItem(const MenuItem* item);
  void removeItemAt(std::size_t index);
  void removeAllItems();
  MenuItem* itemAt(std::size_t index) const;
  // -1 when absent.
  int indexOfItem(const MenuItem* item) const;
  int indexOfItemWithTitle(const std::string& title) const;
  int indexOfItemWithTag(int tag) const;
  MenuItem* itemWithTitle(const std::string& title) const;
  MenuItem* itemWithTag(int tag) const;
  Menu* supermenu() const { return supermenu_; }

  bool autoenablesItems = true;
  double minimumWidth = 0;
  Font font = Font::system(Font::kSystemSize + 1);
  std::string identifier;
  std::optional<Appearance> appearance;

  // Enables items by who answers their action (with autoenablesItems).
  void update();
  // Plays a menu opening: needs-update, will-open, update; then the menu
  // counts as open until close().
  void open();
  void close();
  bool isOpen() const { return open_; }
  // Sends the item's action as a click would; false when the item is
  // disabled, hidden, a separator, has a submenu or nobody handled it.
  bool performActionForItemAt(std::size_t index);
  bool performAction(MenuItem* item);
  // The enabled item (also in submenus) whose key equivalent matches.
  bool performKeyEquivalent(const std::string& key, unsigned modifiers);
  // Every item of this menu and its submenus, depth first.
  std::vector<MenuItem*> allItems() const;

  // Pops the menu up with its top-left corner at `at` in `view`'s coordinates,
  // no item positioned. On a display the installed presenter shows it (a
  // chosen item performs its action); without one it plays its opening and
  // counts as open. The point in screen coordinates is kept (`lastPopUp`).
  void popUp(Point at, const View& view);
  const std::optional<Point>& lastPopUp() const { return lastPopUp_; }
  using PopUpPresenter = std::function<void(Menu& menu, Point screenTopLeft)>;
  // Installed by the desktop that puts menus on screen; none removes it.
  static void setPopUpPresenter(PopUpPresenter presenter);

  std::function<void(Menu&)> onNeedsUpdate;
  std::function<void(Menu&)> onWillOpen;
  std::function<void(Menu&)> onDidClose;

 private:
  friend class MenuItem;
  std::string title_;
  std::vector<MenuItemPtr> items_;
  Menu* supermenu_ = nullptr;
  bool open_ = false;
  std::optional<Point> lastPopUp_;
};

using MenuPtr = std::shared_ptr<Menu>;

}  // namespace tavrin::platform
