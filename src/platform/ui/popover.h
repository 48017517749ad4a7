// ViewController: owns a view made on first use (loadView) and tells about
// its appearance on screen. Popover: shows a view controller's view in its
// own non-activating panel next to a rectangle of a view, on the preferred
// edge (screen coordinates, y up). Transient popovers close when the
// application says something else was clicked (closeTransient).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace tavrin::platform {

class ViewController : public UIObject {
 public:
  ViewController() = default;
  explicit ViewController(std::shared_ptr<View> view) : view_(std::move(view)) {}

  // The view, loaded on first use.
  View* view();
  std::shared_ptr<View> viewPtr();
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }
  bool isViewLoaded() const { return view_ != nullptr; }
  Size preferredContentSize;
  std::string title;

  virtual void loadView() { view_ = std::make_shared<View>(); }
  virtual void viewDidLoad() {}
  virtual void viewWillAppear() {}
  virtual void viewDidAppear() {}
  virtual void viewWillDisappear() {}
  virtual void viewDidDisappear() {}

 private:
  std::shared_ptr<View> view_;
};

enum class PopoverBehavior { applicationDefined, transient, semitransient };
enum class RectEdge { minX, minY, maxX, maxY };

class Popover : public UIObject {
 public:
  static constexpr double kArrowHeight = 13;

  Popover();
  ~Popover() override;

  const std::shared_ptr<ViewController>& contentViewController() const { return controller_; }
  void setContentViewController(std::shared_ptr<ViewController> vc) { controller_ = std::move(vc); }
  // Zero: the content view's fitting size (or its frame size).
  Size contentSize;
  PopoverBehavior behavior = PopoverBehavior::applicationDefined;
  bool animates = true;
  std::optional<Appearance> appearance;

  // Shows the content next to `rect` (in `view`'s coordinates).
  void show(const Rect& rect, View* view, RectEdge preferredEdge);
  // While shown: shows the content view controller's view (a new one, or
  // one of a new size) against the same rectangle, kept on the screen.
  void contentDidChange();
  bool isShown() const { return shown_; }
  // Asks shouldClose, then closes.
  void performClose();
  void close();
  // Closes a transient or semi-transient popover, as a click elsewhere does.
  void closeTransient();

  const Rect& positioningRect() const { return positioningRect_; }
  View* positioningView() const { return positioningView_; }
  // The panel that holds the content while shown (none before the first show).
  Panel* window() const { return panel_.get(); }

  std::function<bool()> shouldClose;
  std::function<void()> onWillShow;
  std::function<void()> onDidShow;
  std::function<void()> onWillClose;
  std::function<void()> onDidClose;

 private:
  // Sizes the panel to the content and places it next to the positioning rectangle.
  void place();

  std::shared_ptr<ViewController> controller_;
  std::unique_ptr<Panel> panel_;
  RectEdge edge_ = RectEdge::minY;
  bool shown_ = false;
  Rect positioningRect_;
  View* positioningView_ = nullptr;
};

}  // namespace tavrin::platform
