// PopUpButton: a button with a menu. As a pop-up it shows the selected
// item's title (the selected item's state is on); as a pull-down it shows
// the first item's title (its menu lists the items after it) and its
// selected item is the one last picked, so the action can read it.
// chooseItemAt plays a user's pick: it selects the item and sends the
// item's action, or the button's when the item has none. The intrinsic width fits
// the widest item title.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/menu.h"

namespace tavrin::platform {

enum class PopUpArrowPosition { noArrow, arrowAtCenter, arrowAtBottom };

class PopUpButton : public Button {
 public:
  static constexpr double kArrowWidth = 18;

  explicit PopUpButton(const Rect& frame = Rect(), bool pullsDown = false);

  bool pullsDown() const { return pullsDown_; }
  void setPullsDown(bool p);
  const MenuPtr& menu() const { return menu_; }
  void setMenu(MenuPtr menu);
  PopUpArrowPosition arrowPosition() const { return arrow_; }
  void setArrowPosition(PopUpArrowPosition a);
  bool autoenablesItems() const { return menu_->autoenablesItems; }
  void setAutoenablesItems(bool a) { menu_->autoenablesItems = a; }

  MenuItem* addItem(std::string title);
  void addItems(const std::vector<std::string>& titles);
  MenuItem* insertItem(std::string title, std::size_t index);
  void removeItemAt(std::size_t index);
  void removeAllItems();
  std::size_t numberOfItems() const { return menu_->numberOfItems(); }
  std::vector<std::string> itemTitles() const;
  MenuItem* itemAt(std::size_t index) const { return menu_->itemAt(index); }
  MenuItem* itemWithTitle(const std::string& title) const { return menu_->itemWithTitle(title); }
  MenuItem* lastItem() const;
  int indexOfItemWithTitle(const std::string& title) const { return menu_->indexOfItemWithTitle(title); }
  int indexOfItemWithTag(int tag) const { return menu_->indexOfItemWithTag(tag); }
  int indexOfItem(const MenuItem* item) const { return menu_->indexOfItem(item); }
  // First item for which `match` holds (-1 when none).
  int indexOfItemMatching(const std::function<bool(const MenuItem&)>& match) const;

  // -1 clears the selection.
  void selectItemAt(int index);
  bool selectItemWithTitle(const std::string& title);
  bool selectItemWithTag(int tag);
  void selectItem(const MenuItem* item);
  MenuItem* selectedItem() const;
  int indexOfSelectedItem() const;
  std::string titleOfSelectedItem() const;
  // A user's pick; false when the item cannot be chosen.
  bool chooseItemAt(std::size_t index);

  void setTitle(std::string title) override;
  std::string stringValue() const override { return titleOfSelectedItem(); }
  Size intrinsicContentSize() const override;
  void draw(GraphicsContext& context) override;

 private:
  void syncStates();
  std::string shownTitle() const;

  bool pullsDown_;
  MenuPtr menu_ = std::make_shared<Menu>();
  std::weak_ptr<MenuItem> selected_;
  PopUpArrowPosition arrow_ = PopUpArrowPosition::arrowAtCenter;
};

}  // namespace tavrin::platform
