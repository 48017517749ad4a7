/*
 * Builds one menu-bar item from a borderless window and a button, and keeps both at the same
 * width. The length given to the constructor or setLength goes through effectiveWidth into resize,
 * which pins the window to the top of the main screen. The bar shares ownership of its items with
 * the callers of statusItem.
 */
#include "platform/ui/status_item.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/application.h"

namespace tavrin::platform {

StatusBarButton::StatusBarButton() {
  setBordered(false);
  setImagePosition(ImagePosition::imageLeading);
}

Size StatusBarButton::intrinsicContentSize() const {
  Size s = Button::intrinsicContentSize();
  return {s.width + 8, StatusBar::kThickness};
}

StatusItem::StatusItem(double length) : length_(length) {
  button_ = std::make_shared<StatusBarButton>();
  window_ = std::make_unique<Window>(Rect(0, 0, 24, StatusBar::kThickness), WindowStyle::borderless);
  window_->setLevel(WindowLevel::statusBar);
  window_->setContentView(std::make_shared<View>());
  button_->setAutoresizingMask(Autoresizing::width | Autoresizing::height);
  window_->contentView()->addSubview(button_);
  // Needs both the window and the button, so it comes after they are made; it replaces the
  // provisional width of 24.
  resize();
  window_->orderFront();
}

StatusItem::~StatusItem() = default;

void StatusItem::setLength(double length) {
  length_ = length;
  resize();
}

// Square is tested first because it is negative too and would otherwise be measured. A length of 0
// or more is taken as it is; other negatives fit the button, rounded up and at least 24: a
// measured 38.2 gives 39.
double StatusItem::effectiveWidth() const {
  if (length_ == StatusItemLength::square) return StatusBar::kThickness;
  if (length_ >= 0) return length_;
  return std::max(StatusBar::kThickness, std::ceil(button_->intrinsicContentSize().width));
}

void StatusItem::resize() {
  double w = effectiveWidth();
  auto screen = Screen::mainScreen();
  double top = screen ? screen->frame.maxY() : StatusBar::kThickness;
  // Screen y grows upward here: a screen top of 1080 puts the window at y 1056. The x position is
  // kept.
  window_->setFrame(Rect(window_->frame().minX(), top - StatusBar::kThickness, w, StatusBar::kThickness));
  button_->setFrame(Rect(0, 0, w, StatusBar::kThickness));
}

void StatusItem::click() {
  // A dialog that blocks the application answers first: it comes forward.
  if (Application::shared().bringModalForward()) return;
  if (menu_) {
    if (menuPresenter_) {
      // The presenter keeps the menu alive while it shows.
      menuPresenter_(*menu_);
    } else {
      menu_->open();
    }
    return;
  }
  button_->performClick();
}

StatusBar& StatusBar::system() {
  // Items own windows that unregister from the application when they go,
  // so the application must outlive the bar.
  Application::shared();
  static StatusBar bar;
  return bar;
}

std::shared_ptr<StatusItem> StatusBar::statusItem(double length) {
  auto item = std::make_shared<StatusItem>(length);
  items_.push_back(item);
  return item;
}

// Matches by address, so an unknown pointer removes nothing. An item that a caller still holds
// lives on outside the bar.
void StatusBar::removeStatusItem(const StatusItem* item) {
  items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const auto& i) { return i.get() == item; }),
               items_.end());
}

}  // namespace tavrin::platform
