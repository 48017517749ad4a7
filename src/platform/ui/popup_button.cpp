/*
 * Keeps a button's title, accessibility value and item states in step with a Menu and its selected
 * item. The selection is a weak reference, valid only while the item is in the current menu.
 * Methods that change items or selection finish with syncStates(), which passes the result on to
 * the base Button. As a pop-up the button shows the selected item; as a pull-down it shows the
 * first item's title whatever was picked.
 */
#include "platform/ui/popup_button.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/application.h"
#include "platform/ui/graphics.h"

namespace tavrin::platform {

PopUpButton::PopUpButton(const Rect& frame, bool pullsDown) : pullsDown_(pullsDown) {
  setFrame(frame);
  accessibility().role = pullsDown ? "menuButton" : "popUpButton";
}

void PopUpButton::setPullsDown(bool p) {
  pullsDown_ = p;
  accessibility().role = p ? "menuButton" : "popUpButton";
  // The selection is kept, but the title may change, and switching to a pop-up rewrites the item
  // states.
  syncStates();
}

void PopUpButton::setMenu(MenuPtr menu) {
  // A null menu becomes an empty one, so the other methods can use menu_ without checking. A
  // pull-down starts with nothing selected.
  menu_ = menu ? std::move(menu) : std::make_shared<Menu>();
  selected_.reset();
  if (!pullsDown_ && menu_->numberOfItems() > 0) selected_ = menu_->items().front();
  syncStates();
}

void PopUpButton::setArrowPosition(PopUpArrowPosition a) {
  arrow_ = a;
  invalidateIntrinsicContentSize();
}

MenuItem* PopUpButton::addItem(std::string title) { return insertItem(std::move(title), numberOfItems()); }

void PopUpButton::addItems(const std::vector<std::string>& titles) {
  for (const auto& t : titles) addItem(t);
}

MenuItem* PopUpButton::insertItem(std::string title, std::size_t index) {
  // Titles are unique in a pop-up: an existing item of that title goes.
  if (int old = indexOfItemWithTitle(title); old >= 0) menu_->removeItemAt(std::size_t(old));
  // The index applies after the old item has gone: with A, B, C, inserting A at 2 gives B, C, A.
  // addItem's index can then be one too large, which Menu::insertItem clamps to the end.
  MenuItem* item = menu_->insertItem(MenuItem::make(std::move(title)), index);
  // Covers both the first item added and the replacement of a selected item with the same title.
  if (!selectedItem() && !pullsDown_) selected_ = item->shared_from_this();
  syncStates();
  return item;
}

void PopUpButton::removeItemAt(std::size_t index) {
  MenuItem* item = itemAt(index);
  if (!item) return;
  // Must be read before the removal, after which selectedItem() no longer reports this item and
  // the pointer may be dangling.
  bool wasSelected = item == selectedItem();
  menu_->removeItemAt(index);
  if (wasSelected) selected_.reset();
  // A pop-up that lost its selection falls back to its first item.
  if (!selectedItem() && !pullsDown_ && numberOfItems() > 0) selected_ = menu_->items().front();
  syncStates();
}

void PopUpButton::removeAllItems() {
  menu_->removeAllItems();
  selected_.reset();
  syncStates();
}

std::vector<std::string> PopUpButton::itemTitles() const {
  std::vector<std::string> out;
  for (const auto& item : menu_->items()) out.push_back(item->title());
  return out;
}

MenuItem* PopUpButton::lastItem() const {
  return numberOfItems() == 0 ? nullptr : menu_->items().back().get();
}

int PopUpButton::indexOfItemMatching(const std::function<bool(const MenuItem&)>& match) const {
  const auto& items = menu_->items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (match(*items[i])) return int(i);
  }
  return -1;
}

void PopUpButton::selectItemAt(int index) {
  // An index out of range, such as the -1 of a failed search, clears the selection.
  if (index < 0 || std::size_t(index) >= numberOfItems()) {
    selected_.reset();
  } else {
    selected_ = menu_->items()[std::size_t(index)];
  }
  syncStates();
}

bool PopUpButton::selectItemWithTitle(const std::string& title) {
  int i = indexOfItemWithTitle(title);
  // An unknown title clears the selection, whereas selectItemWithTag leaves it alone for an
  // unknown tag.
  selectItemAt(i);
  return i >= 0;
}

bool PopUpButton::selectItemWithTag(int tag) {
  int i = indexOfItemWithTag(tag);
  if (i >= 0) selectItemAt(i);
  return i >= 0;
}

// Null, or an item from another menu, clears the selection.
void PopUpButton::selectItem(const MenuItem* item) { selectItemAt(item ? indexOfItem(item) : -1); }

MenuItem* PopUpButton::selectedItem() const {
  auto item = selected_.lock();
  // A removed item may live on through another owner; comparing menus keeps it from counting as
  // selected.
  if (!item || item->menu() != menu_.get()) return nullptr;
  return item.get();
}

int PopUpButton::indexOfSelectedItem() const {
  MenuItem* item = selectedItem();
  return item ? indexOfItem(item) : -1;
}

std::string PopUpButton::titleOfSelectedItem() const {
  MenuItem* item = selectedItem();
  return item ? item->title() : std::string();
}

bool PopUpButton::chooseItemAt(std::size_t index) {
  MenuItem* item = itemAt(index);
  if (!isEnabled() || !item || item->isSeparatorItem() || item->isHidden() || !item->isEnabled()) return false;
  // A pull-down keeps showing its title; the pick is its selected item until the next.
  selectItemAt(int(index));
  // The selection has already changed, so the handler sees the new one, and it stays even if
  // nobody handles the action. An item without its own action uses the button's.
  if (!item->action().empty()) return Application::shared().sendAction(item->action(), item->target(), item);
  return sendAction();
}

std::string PopUpButton::shownTitle() const {
  if (pullsDown_) return numberOfItems() > 0 ? menu_->items().front()->title() : std::string();
  return titleOfSelectedItem();
}

void PopUpButton::setTitle(std::string title) {
  if (pullsDown_) {
    // Renames the first item; an empty pull-down ignores the title.
    if (numberOfItems() > 0) menu_->items().front()->setTitle(std::move(title));
  } else if (!selectItemWithTitle(title)) {
    // The title matched nothing, so it becomes a new item at the end, which is then selected.
    addItem(title);
    selectItemWithTitle(title);
  }
  syncStates();
}

void PopUpButton::syncStates() {
  // A pull-down leaves item states alone, so they stay free for the menu's own marks.
  if (!pullsDown_) {
    MenuItem* sel = selectedItem();
    for (const auto& item : menu_->items()) item->setState(item.get() == sel ? ControlState::on : ControlState::off);
  }
  accessibility().value = shownTitle();
  // Calls the base version by name: this class's setTitle calls syncStates() and would recurse
  // without end.
  Button::setTitle(shownTitle());
}

Size PopUpButton::intrinsicContentSize() const {
  double widest = 0;
  for (const auto& item : menu_->items()) {
    if (item->isSeparatorItem()) continue;
    // Measures every title except separators, not just the shown one, so a new selection does not
    // change the width.
    widest = std::max(widest, TextLayout::measure(item->title(), font()).width);
  }
  double arrow = arrow_ == PopUpArrowPosition::noArrow ? 0 : kArrowWidth;
  double padding = isBordered() ? 16 : 4;
  double height = isBordered() ? 21 : std::ceil(font().lineHeight());
  // The small subtraction keeps rounding noise from adding a point: 50.0000004 gives 50, not 51.
  return {std::ceil(widest - 1e-6) + padding + arrow, height};
}

void PopUpButton::draw(GraphicsContext& context) {
  Rect b = bounds();
  context.save();
  // Dims everything drawn until restore().
  if (!isEnabled()) context.setAlpha(0.5);
  if (isBordered()) {
    // The half-point inset keeps the one-point outline, centred on its path, within the bounds.
    Path bezel = Path::roundedRect(b.insetBy(0.5, 0.5), 5);
    context.fill(bezel, ControlPalette::control());
    context.stroke(bezel, ControlPalette::separator(), 1);
  }
  double left = isBordered() ? 8 : 2;
  double arrow = arrow_ == PopUpArrowPosition::noArrow ? 0 : kArrowWidth;
  TextLayout t(shownTitle(), font(), ControlPalette::controlText());
  // A bordered button 100 wide without an arrow leaves 100 - 8 - 4 = 88 for the text; longer
  // titles are cut at the tail. The minimum of 1 covers very narrow frames.
  t.setTruncation(Truncation::tail).setWidth(std::max(1.0, b.width() - left - arrow - 4));
  Size ts = t.size();
  t.draw(context, Rect(left, b.midY() - ts.height / 2, ts.width, ts.height));
  if (arrow > 0) {
    // Points down on screen in either orientation.
    double cx = b.maxX() - arrow / 2 - 2, cy = b.midY(), down = isFlipped() ? 1 : -1;
    Path chevron;
    // With cy at 10, the arms start at 8.5 and meet at 12 when y grows downwards; otherwise they
    // start at 11.5 and meet at 8.
    chevron.moveTo({cx - 3.5, cy - 1.5 * down}).lineTo({cx, cy + 2 * down}).lineTo({cx + 3.5, cy - 1.5 * down});
    chevron.lineWidth = 1.5;
    chevron.lineCap = LineCap::round;
    chevron.lineJoin = LineJoin::round;
    context.stroke(chevron, ControlPalette::secondaryLabel());
  }
  context.restore();
}

}  // namespace tavrin::platform
