// StatusItem and StatusBar: an item in the menu bar with a button (image,
// title, tooltip) and an optional menu. Each item's button lives in its own
// small borderless window at the status-bar level, so it has a window for
// conversions and drawing. click() plays a click: with a menu it opens it
// (on screen through the menu presenter, when a desktop installed one),
// otherwise the button performs its action.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace tavrin::platform {

namespace StatusItemLength {
inline constexpr double variable = -1;
inline constexpr double square = -2;
}  // namespace StatusItemLength

class StatusBarButton : public Button {
 public:
  StatusBarButton();
  Size intrinsicContentSize() const override;
};

class StatusBar;

class StatusItem : public UIObject {
 public:
  explicit StatusItem(double length);
  ~StatusItem() override;

  double length() const { return length_; }
  void setLength(double length);
  // The width the item takes in the bar.
  double effectiveWidth() const;
  StatusBarButton* button() const { return button_.get(); }
  const MenuPtr& menu() const { return menu_; }
  void setMenu(MenuPtr menu) { menu_ = std::move(menu); }
  bool isVisible = true;
  std::string autosaveName;
  Window* window() const { return window_.get(); }
  void click();
  // Who shows the item's menu on screen when a click opens it (none: the
  // menu only plays its opening).
  void setMenuPresenter(std::function<void(Menu&)> presenter) { menuPresenter_ = std::move(presenter); }
  // Who hears that the tooltip or the menu changed (a tray that exports
  // them), so it follows the item without polling; one observer.
  void setChangeObserver(std::function<void()> observer) { changeObserver_ = std::move(observer); }
  // Called by the item's owner after it changed the tooltip or the menu.
  void contentChanged() {
    if (changeObserver_) changeObserver_();
  }

 private:
  void resize();
  double length_;
  std::shared_ptr<StatusBarButton> button_;
  MenuPtr menu_;
  std::function<void(Menu&)> menuPresenter_;
  std::function<void()> changeObserver_;
  std::unique_ptr<Window> window_;
};

class StatusBar {
 public:
  static constexpr double kThickness = 24;
  static StatusBar& system();
  std::shared_ptr<StatusItem> statusItem(double length);
  void removeStatusItem(const StatusItem* item);
  const std::vector<std::shared_ptr<StatusItem>>& items() const { return items_; }
  double thickness() const { return kThickness; }
  void removeAll() { items_.clear(); }

 private:
  std::vector<std::shared_ptr<StatusItem>> items_;
};

}  // namespace tavrin::platform
