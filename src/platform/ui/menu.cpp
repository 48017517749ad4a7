/*
 * Builds menus as trees: a Menu shares ownership of its items, an item shares ownership of its
 * submenu, and raw back pointers (menu_, supermenu_) lead upwards. Code that adds, moves or drops
 * items has to keep those back pointers in step with items_. Opening runs the callbacks, then
 * update() settles which items are enabled. Clicks and key equivalents both end in performAction,
 * which checks the item, closes the menu and sends the action through Application.
 */
#include "platform/ui/menu.h"

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace tavrin::platform {

MenuItemPtr MenuItem::make(std::string title, std::string action, std::string keyEquivalent) {
  return std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
}

MenuItemPtr MenuItem::separatorItem() {
  auto item = std::make_shared<MenuItem>();
  item->separator_ = true;
  // update() skips separators, so this disabled state lasts unless someone calls setEnabled.
  item->enabled_ = false;
  return item;
}

void MenuItem::setAttributedTitle(std::optional<AttributedText> t) {
  // The plain title follows the attributed one, so searches by title still work. Passing nothing
  // drops only the attributed text and keeps the last plain title.
  if (t) title_ = t->string();
  attributedTitle_ = std::move(t);
}

bool MenuItem::isHiddenOrHasHiddenAncestor() const {
  if (hidden_) return true;
  Menu* m = menu_;
  // Climbs one menu at a time. The parent's item that owns m as its submenu is the ancestor whose
  // hidden flag counts.
  while (m && m->supermenu()) {
    Menu* parent = m->supermenu();
    for (const auto& item : parent->items()) {
      if (item->submenu().get() == m && item->isHidden()) return true;
    }
    m = parent;
  }
  return false;
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> menu) {
  // The old submenu is unlinked first, so setting the same menu again still ends up linked. An
  // item outside any menu passes on a null supermenu, which insertItem fills in later.
  if (submenu_) submenu_->supermenu_ = nullptr;
  submenu_ = std::move(menu);
  if (submenu_) submenu_->supermenu_ = menu_;
}

Menu::~Menu() {
  // Items and submenus may outlive this menu through other shared pointers, so their raw pointers
  // to it are cleared.
  for (auto& item : items_) {
    item->menu_ = nullptr;
    if (item->submenu_) item->submenu_->supermenu_ = nullptr;
  }
}

MenuItem* Menu::addItem(MenuItemPtr item) { return insertItem(std::move(item), items_.size()); }

MenuItem* Menu::addItem(std::string title, std::string action, std::string keyEquivalent) {
  return addItem(MenuItem::make(std::move(title), std::move(action), std::move(keyEquivalent)));
}

MenuItem* Menu::insertItem(MenuItemPtr item, std::size_t index) {
  if (!item) return nullptr;
  if (item->menu_ && item->menu_ != this) item->menu_->removeItem(item.get());
  // An item already here is moved, not duplicated, and index counts positions after its removal:
  // with A, B, C, inserting A at 2 gives B, C, A. A larger index means the end.
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  index = std::min(index, items_.size());
  item->menu_ = this;
  if (item->submenu_) item->submenu_->supermenu_ = this;
  items_.insert(items_.begin() + std::ptrdiff_t(index), item);
  return item.get();
}

void Menu::removeItem(const MenuItem* item) {
  int i = indexOfItem(item);
  if (i >= 0) removeItemAt(std::size_t(i));
}

void Menu::removeItemAt(std::size_t index) {
  if (index >= items_.size()) return;
  // Cleared before the erase, which may release the last reference to the item.
  items_[index]->menu_ = nullptr;
  items_.erase(items_.begin() + std::ptrdiff_t(index));
}

void Menu::removeAllItems() {
  for (auto& item : items_) item->menu_ = nullptr;
  items_.clear();
}

MenuItem* Menu::itemAt(std::size_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }

int Menu::indexOfItem(const MenuItem* item) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == item) return int(i);
  }
  return -1;
}

int Menu::indexOfItemWithTitle(const std::string& title) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->title() == title) return int(i);
  }
  return -1;
}

// The first match wins. Tags start at 0, so searching for 0 finds the first item whose tag was
// never changed.
int Menu::indexOfItemWithTag(int tag) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->tag() == tag) return int(i);
  }
  return -1;
}

MenuItem* Menu::itemWithTitle(const std::string& title) const {
  int i = indexOfItemWithTitle(title);
  return i < 0 ? nullptr : items_[std::size_t(i)].get();
}

MenuItem* Menu::itemWithTag(int tag) const {
  int i = indexOfItemWithTag(tag);
  return i < 0 ? nullptr : items_[std::size_t(i)].get();
}

void Menu::update() {
  if (!autoenablesItems) return;
  ActionTarget* fallback = Application::shared().defaultTarget();
  for (auto& item : items_) {
    if (item->isSeparatorItem()) continue;
    if (item->hasSubmenu()) {
      item->setEnabled(true);
      continue;
    }
    // An item's own target takes precedence over the application's default. With no action, or no
    // target at all, the item is disabled.
    ActionTarget* t = item->target() ? item->target() : fallback;
    item->setEnabled(!item->action().empty() && t && t->respondsToAction(item->action()));
  }
}

void Menu::open() {
  // Both callbacks run before update(), so items they add or change get their enabled state in
  // this same opening.
  if (onNeedsUpdate) onNeedsUpdate(*this);
  if (onWillOpen) onWillOpen(*this);
  update();
  open_ = true;
}

namespace {

Menu::PopUpPresenter& popUpPresenter() {
  // Created on first use, so a presenter can be installed even during static initialization.
  static Menu::PopUpPresenter presenter;
  return presenter;
}

}  // namespace

void Menu::setPopUpPresenter(PopUpPresenter presenter) { popUpPresenter() = std::move(presenter); }

void Menu::popUp(Point at, const View& view) {
  Point point = view.convertPointTo(at, nullptr);
  if (const Window* window = view.window()) {
    // The window's origin turns window coordinates into screen ones: (10, 20) in a window at (100,
    // 200) becomes (110, 220).
    point.x += window->frame().minX();
    point.y += window->frame().minY();
  }
  lastPopUp_ = point;
  if (const auto& presenter = popUpPresenter()) return presenter(*this, point);
  open();
}

void Menu::close() {
  if (!open_) return;
  // Cleared before the callback, so a close() made from onDidClose returns at once.
  open_ = false;
  if (onDidClose) onDidClose(*this);
}

bool Menu::performAction(MenuItem* item) {
  // Uses the enabled flag as it stands; update() is not called here.
  if (!item || item->isSeparatorItem() || item->hasSubmenu() || !item->isEnabled() || item->isHidden()) return false;
  close();
  return Application::shared().sendAction(item->action(), item->target(), item);
}

bool Menu::performActionForItemAt(std::size_t index) { return performAction(itemAt(index)); }

bool Menu::performKeyEquivalent(const std::string& key, unsigned modifiers) {
  for (MenuItem* item : allItems()) {
    // Modifiers must be equal, not merely included, and an empty key matches nothing. A match that
    // is refused or unhandled lets the search go on.
    if (key.empty() || item->keyEquivalent() != key || item->keyEquivalentModifierMask != modifiers) continue;
    if (item->menu() && item->menu()->performAction(item)) return true;
  }
  return false;
}

std::vector<MenuItem*> Menu::allItems() const {
  std::vector<MenuItem*> out;
  for (const auto& item : items_) {
    // An item comes before its submenu's items: File holding Open and Close, followed by Edit,
    // gives File, Open, Close, Edit.
    out.push_back(item.get());
    if (item->submenu()) {
      auto inner = item->submenu()->allItems();
      out.insert(out.end(), inner.begin(), inner.end());
    }
  }
  return out;
}

}  // namespace tavrin::platform
