#include "platform/ui/popover.h"

#include <cmath>

#include "platform/ui/window_server.h"

namespace tavrin::platform {

View* ViewController::view() { return viewPtr().get(); }

std::shared_ptr<View> ViewController::viewPtr() {
  if (!view_) {
    loadView();
    if (!view_) view_ = std::make_shared<View>();
    viewDidLoad();
  }
  return view_;
}

Popover::Popover() = default;
Popover::~Popover() = default;

namespace {
Rect screenRect(const Rect& rect, View* view) {
  if (!view) return rect;
  Rect base = view->convertRectTo(rect, nullptr);
  if (Window* w = view->window()) return base.offsetBy(w->frame().minX(), w->frame().minY());
  return base;
}
}  // namespace

void Popover::show(const Rect& rect, View* view, RectEdge edge) {
  if (!controller_) return;
  positioningRect_ = rect;
  positioningView_ = view;
  if (onWillShow) onWillShow();
  controller_->viewWillAppear();
  auto content = controller_->viewPtr();
  Size size = contentSize;
  if (size.width <= 0 || size.height <= 0) size = controller_->preferredContentSize;
  if (size.width <= 0 || size.height <= 0) {
    size = content->translatesAutoresizingMaskIntoConstraints() ? content->frame().size : content->fittingSize();
  }
  if (!panel_) {
    panel_ = std::make_unique<Panel>(Rect(0, 0, size.width, size.height),
                                     WindowStyle::borderless | WindowStyle::nonactivatingPanel);
    panel_->setLevel(WindowLevel::popUpMenu);
    panel_->isOpaque = false;
  }
  panel_->setAppearance(appearance);
  if (panel_->contentView() != content.get()) {
    content->setTranslatesAutoresizingMaskIntoConstraints(true);
    panel_->setContentView(content);
  }
  Rect anchor = screenRect(rect, view);
  double x = std::round(anchor.midX() - size.width / 2);
  double y = std::round(anchor.midY() - size.height / 2);
  switch (edge) {
    case RectEdge::minY:
      y = anchor.minY() - kArrowHeight - size.height;
      break;
    case RectEdge::maxY:
      y = anchor.maxY() + kArrowHeight;
      break;
    case RectEdge::minX:
      x = anchor.minX() - kArrowHeight - size.width;
      break;
    case RectEdge::maxX:
      x = anchor.maxX() + kArrowHeight;
      break;
  }
  panel_->setFrame(Rect(x, y, size.width, size.height));
  panel_->layoutIfNeeded();
  // On a real display a press anywhere else closes a transient popover.
  if (WindowServer* server = WindowServer::installed(); server && behavior != PopoverBehavior::applicationDefined) {
    server->dismissOnPressOutside(*panel_, [this] { closeTransient(); });
  }
  panel_->orderFront();
  panel_->makeKeyWindow();
  shown_ = true;
  controller_->viewDidAppear();
  if (onDidShow) onDidShow();
}

void Popover::performClose() {
  if (shouldClose && !shouldClose()) return;
  close();
}

void Popover::close() {
  if (!shown_) return;
  if (onWillClose) onWillClose();
  if (controller_) controller_->viewWillDisappear();
  shown_ = false;
  if (panel_) panel_->orderOut();
  if (controller_) controller_->viewDidDisappear();
  if (onDidClose) onDidClose();
}

void Popover::closeTransient() {
  if (behavior != PopoverBehavior::applicationDefined) performClose();
}

}  // namespace tavrin::platform
