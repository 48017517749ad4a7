/*
 * Shows a view controller's view in a borderless panel beside an anchor rectangle. show() records
 * the anchor and edge, and place() sizes and positions the panel; contentDidChange() runs place()
 * again with the same anchor. Closing by request or by a press outside goes through
 * performClose(), which may be refused, while close() does not ask. The panel is created on the
 * first placement and reused afterwards.
 */
#include "platform/ui/popover.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/screen.h"
#include "platform/ui/window_server.h"

namespace tavrin::platform {

View* ViewController::view() { return viewPtr().get(); }

std::shared_ptr<View> ViewController::viewPtr() {
  if (!view_) {
    loadView();
    // A loadView override may leave the view unset; a plain view then stands in, so callers get a
    // non-null one. viewDidLoad runs only for views loaded here, not for those passed in.
    if (!view_) view_ = std::make_shared<View>();
    viewDidLoad();
  }
  return view_;
}

Popover::Popover() = default;
Popover::~Popover() = default;

namespace {
Rect screenRect(const Rect& rect, View* view) {
  // Without a view the rectangle is taken as screen coordinates already.
  if (!view) return rect;
  Rect base = view->convertRectTo(rect, nullptr);
  if (Window* w = view->window()) return base.offsetBy(w->frame().minX(), w->frame().minY());
  return base;
}

// Keeps the popover inside the work area of the anchor's screen: to the
// other side of the anchor when the preferred one has no room, then slid
// along until it fits (a tray at the bottom or a screen's edge).
Rect keptOnScreen(Rect frame, const Rect& anchor, RectEdge edge, double arrow) {
  // An anchor with no width and no height cannot pick a screen, so the popover's own frame does.
  auto screen = Screen::screenFor(anchor.width() > 0 || anchor.height() > 0 ? anchor : frame);
  if (!screen) return frame;
  const Rect& v = screen->visibleFrame;
  // For example, with the work area starting at 0, an anchor from 50 to 70, height 100 and arrow
  // 13, the frame would start at -63, so it moves to 83, above the anchor.
  if (edge == RectEdge::minY && frame.minY() < v.minY()) frame.origin.y = anchor.maxY() + arrow;
  if (edge == RectEdge::maxY && frame.maxY() > v.maxY()) frame.origin.y = anchor.minY() - arrow - frame.height();
  if (edge == RectEdge::minX && frame.minX() < v.minX()) frame.origin.x = anchor.maxX() + arrow;
  if (edge == RectEdge::maxX && frame.maxX() > v.maxX()) frame.origin.x = anchor.minX() - arrow - frame.width();
  // The inner max keeps the upper bound from falling below the lower one, as std::clamp requires.
  // A frame wider than the work area starts at its left edge.
  frame.origin.x = std::clamp(frame.minX(), v.minX(), std::max(v.minX(), v.maxX() - frame.width()));
  frame.origin.y = std::clamp(frame.minY(), v.minY(), std::max(v.minY(), v.maxY() - frame.height()));
  return frame;
}
}  // namespace

void Popover::show(const Rect& rect, View* view, RectEdge edge) {
  if (!controller_) return;
  positioningRect_ = rect;
  positioningView_ = view;
  edge_ = edge;
  // Both notices come before place(), so they can still change the content or its size.
  if (onWillShow) onWillShow();
  controller_->viewWillAppear();
  place();
  // On a real display a press anywhere else closes a transient popover.
  if (WindowServer* server = WindowServer::installed(); server && behavior != PopoverBehavior::applicationDefined) {
    // Needs the panel, which place() has created by now.
    server->dismissOnPressOutside(*panel_, [this] { closeTransient(); });
  }
  panel_->orderFront();
  panel_->makeKeyWindow();
  // Set before viewDidAppear, so a contentDidChange() made from there takes effect.
  shown_ = true;
  controller_->viewDidAppear();
  if (onDidShow) onDidShow();
}

void Popover::contentDidChange() {
  if (!shown_ || !controller_) return;
  place();
}

void Popover::place() {
  auto content = controller_->viewPtr();
  // The first size with both sides positive wins: contentSize, then the controller's preferred
  // size, then the content view's own. A contentSize of 300 by 0 is passed over entirely.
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
  // The content is installed only when it differs from what the panel already holds.
  if (panel_->contentView() != content.get()) {
    content->setTranslatesAutoresizingMaskIntoConstraints(true);
    panel_->setContentView(content);
  }
  Rect anchor = screenRect(positioningRect_, positioningView_);
  // Starts centred on the anchor in both directions; the edge then replaces one coordinate. An
  // anchor centre of 120.5 and a width of 200 give 20.5, rounded to 21.
  double x = std::round(anchor.midX() - size.width / 2);
  double y = std::round(anchor.midY() - size.height / 2);
  switch (edge_) {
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
  panel_->setFrame(keptOnScreen(Rect(x, y, size.width, size.height), anchor, edge_, kArrowHeight));
  panel_->layoutIfNeeded();
}

void Popover::performClose() {
  // With no shouldClose set, the popover closes.
  if (shouldClose && !shouldClose()) return;
  close();
}

void Popover::close() {
  if (!shown_) return;
  if (onWillClose) onWillClose();
  if (controller_) controller_->viewWillDisappear();
  // Cleared before the panel goes away, so a close() made from the later callbacks does nothing.
  shown_ = false;
  if (panel_) panel_->orderOut();
  if (controller_) controller_->viewDidDisappear();
  if (onDidClose) onDidClose();
}

void Popover::closeTransient() {
  // Goes through performClose(), so shouldClose can keep the popover open even after a press
  // outside.
  if (behavior != PopoverBehavior::applicationDefined) performClose();
}

}  // namespace tavrin::platform
