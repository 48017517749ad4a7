/*
 * Keeps a window's frame, its root frame view and its content view in step, and reports changes to
 * the installed window server, if there is one, and to the window's callbacks. A new frame resizes
 * the frame view, and the content view follows through its autoresizing mask. Key status is shared
 * with the application, so one window gives it up before another takes it. Focus is held as a weak
 * reference to a view and moves along a loop built from the laid-out positions of the views.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/graphics.h"
#include "platform/ui/window_server.h"

namespace tavrin::platform {

namespace {
// The window's own view: unflipped, the window's size; it paints the
// window's background (title bar included).
class WindowFrameView : public View {
 public:
  WindowFrameView(const Rect& frame, Window* window) : View(frame), owner_(window) {}
  void draw(GraphicsContext& context) override {
    if (!owner_->isOpaque && !owner_->backgroundColor) return;
    context.fillRect(bounds(), background());
  }
  bool drawsOpaqueBounds() const override {
    if (!owner_->isOpaque && !owner_->backgroundColor) return false;
    // The colour is resolved for the current appearance first, so the answer can change with it. A
    // background with alpha 0.5 gives false even when the window is marked opaque.
    return background().components(effectiveAppearance()).alpha >= 1.0;
  }

 private:
  Color background() const {
    return owner_->backgroundColor ? *owner_->backgroundColor : ControlPalette::windowBackground();
  }

  Window* owner_;
};
}  // namespace

Window::Window(const Rect& contentRect, unsigned styleMask) : styleMask_(styleMask) {
  frame_ = frameRectForContentRect(contentRect);
  frameView_ = std::make_shared<WindowFrameView>(Rect(0, 0, frame_.width(), frame_.height()), this);
  // Set by hand because the root has no superview to take its window from. It comes before
  // setContentView, so the content joins a tree that already has its window.
  frameView_->window_ = this;
  setContentView(std::make_shared<View>());
  Application::shared().registerWindow(this);
}

Window::~Window() {
  // The server is told first, while the window is still registered and its view tree intact. The
  // tree's back references are cleared last, as shared views may outlive the window.
  if (WindowServer* server = WindowServer::installed()) server->windowWillBeDestroyed(*this);
  Application::shared().unregisterWindow(this);
  frameView_->setWindowRecursive(nullptr);
}

double Window::titlebarHeight() const {
  bool titled = (styleMask_ & WindowStyle::titled) != 0;
  bool full = (styleMask_ & WindowStyle::fullSizeContentView) != 0;
  return titled && !full ? kTitlebarHeight : 0;
}

Rect Window::contentRectForFrameRect(const Rect& f) const {
  // A frame lower than the title bar gives a content height of 0, not a negative one.
  return Rect(f.minX(), f.minY(), f.width(), std::max(0.0, f.height() - titlebarHeight()));
}

Rect Window::frameRectForContentRect(const Rect& c) const {
  return Rect(c.minX(), c.minY(), c.width(), c.height() + titlebarHeight());
}

void Window::setFrame(const Rect& frame, bool /*display*/) {
  Rect f = frame;
  f.size.width = std::max(0.0, f.size.width);
  f.size.height = std::max(0.0, f.size.height);
  bool resized = !(f.size == frame_.size);
  bool moved = !(f.origin == frame_.origin);
  frame_ = f;
  // The views are resized before the server and the callbacks run, so these see the new frame and
  // tree together.
  frameView_->setFrame(Rect(0, 0, f.width(), f.height()));
  if (WindowServer* server = WindowServer::installed(); server && (resized || moved)) server->windowDidChangeFrame(*this);
  if (resized && onDidResize) onDidResize();
  if (moved && onDidMove) onDidMove();
}

void Window::setContentSize(Size size) {
  Rect c = contentRect();
  // Keep the top edge where it is, as a window does when its content grows.
  double top = frame_.maxY();
  Rect f = frameRectForContentRect(Rect(c.minX(), 0, size.width, size.height));
  // With y growing upwards, a fixed top means moving the origin: a frame from y 100 to 400 that
  // becomes 200 high gets origin 200.
  f.origin.y = top - f.height();
  setFrame(f);
}

void Window::center() {
  auto screen = Screen::mainScreen();
  if (!screen) return;
  const Rect& v = screen->visibleFrame;
  double x = std::round(v.minX() + (v.width() - frame_.width()) / 2);
  // Two thirds of the spare height go below the window, placing it above the middle: 300 spare
  // points leave 200 below and 100 above.
  double y = std::round(v.minY() + (v.height() - frame_.height()) * 2 / 3);
  setFrameOrigin(Point{x, y});
}

void Window::setContentView(std::shared_ptr<View> view) {
  if (content_) content_->removeFromSuperview();
  // A null view is replaced by an empty one, so content_ can be used elsewhere without a check.
  content_ = view ? std::move(view) : std::make_shared<View>();
  Rect c = contentRect();
  content_->setFrame(Rect(0, 0, c.width(), c.height()));
  content_->setAutoresizingMask(Autoresizing::width | Autoresizing::height);
  frameView_->addSubview(content_);
}

void Window::setStyleMask(unsigned mask) {
  Rect content = contentRect();
  styleMask_ = mask;
  frame_ = frameRectForContentRect(content);
  frameView_->setFrame(Rect(0, 0, frame_.width(), frame_.height()));
  // Resizing the frame view may have stretched the content through its mask, so its size is put
  // back to what it was before the style change.
  content_->setFrame(Rect(0, 0, content.width(), content.height()));
}

void Window::layoutIfNeeded() { frameView_->layoutSubtreeIfNeeded(); }

void Window::displayIfNeeded() {
  layoutIfNeeded();
  forEachView(*frameView_, [](View& v) { v.setNeedsDisplay(false); });
}

void Window::setAppearance(std::optional<Appearance> a) {
  appearance_ = std::move(a);
  frameView_->notifyAppearanceChanged();
}

Appearance Window::effectiveAppearance() const {
  return appearance_ ? *appearance_ : Application::shared().effectiveAppearance();
}

bool Window::canBecomeKeyWindow() const {
  bool titled = (styleMask_ & WindowStyle::titled) != 0;
  return titled || (styleMask_ & WindowStyle::resizable) != 0;
}

bool Window::canBecomeMainWindow() const { return canBecomeKeyWindow(); }

bool Panel::canBecomeKeyWindow() const { return true; }

void Window::orderFront() {
  visible_ = true;
  ++orderCount_;
  if (WindowServer* server = WindowServer::installed()) server->windowDidOrderFront(*this);
}

void Window::makeKeyWindow() {
  if (!canBecomeKeyWindow()) return;
  Application& app = Application::shared();
  // The old window's resign callback runs here, before this window is marked as key.
  if (Window* old = app.keyWindow(); old && old != this) old->resignKeyWindow();
  if (activatesApplication()) app.activate();
  // Remembered so that a repeated call does not notify the server and the callback again.
  bool was = key_;
  key_ = true;
  main_ = canBecomeMainWindow();
  app.setKeyWindow(this);
  // Focus that is already set is kept when the window becomes key again.
  if (!firstResponder() && initialFirstResponder()) makeFirstResponder(initialFirstResponder());
  if (WindowServer* server = WindowServer::installed(); server && !was) server->windowDidBecomeKey(*this);
  if (!was && onDidBecomeKey) onDidBecomeKey();
}

void Window::makeKeyAndOrderFront() {
  if (autorecalculatesKeyViewLoop) recalculateKeyViewLoop();
  orderFront();
  makeKeyWindow();
}

void Window::resignKeyWindow() {
  if (!key_) return;
  key_ = false;
  main_ = false;
  // The application's key window is cleared only if it is still this one.
  if (Application::shared().keyWindow() == this) Application::shared().setKeyWindow(nullptr);
  if (onDidResignKey) onDidResignKey();
}

void Window::orderOut() {
  visible_ = false;
  resignKeyWindow();
  if (WindowServer* server = WindowServer::installed()) server->windowDidOrderOut(*this);
}

void Window::performClose() {
  // Only this path can be vetoed; close() does not ask.
  if (shouldClose && !shouldClose()) return;
  close();
}

void Window::close() {
  if (onWillClose) onWillClose();
  orderOut();
}

bool Window::makeFirstResponder(View* view) {
  // Null clears the focus and succeeds. A refused view leaves the current focus as it was.
  if (view && (view->window() != this || !view->acceptsFirstResponder())) return false;
  firstResponder_ = view ? view->weak_from_this() : std::weak_ptr<View>();
  return true;
}

Control* Window::focusRingControl() const {
  if (!key_ || !visible_ || !showsKeyboardFocus_) return nullptr;
  auto* control = dynamic_cast<Control*>(firstResponder());
  if (!control || !control->drawsFocusRing() || control->isHiddenOrHasHiddenAncestor()) return nullptr;
  return control;
}

void Window::setInitialFirstResponder(View* view) {
  initialFirstResponder_ = view ? view->weak_from_this() : std::weak_ptr<View>();
}

void Window::recalculateKeyViewLoop() {
  // The order depends on frames, so they must be up to date first.
  layoutIfNeeded();
  struct Entry {
    View* view;
    double top;
    double left;
    std::size_t order;
  };
  std::vector<Entry> entries;
  forEachView(*frameView_, [&](View& v) {
    if (!v.isKeyViewCandidate()) return;
    Rect r = v.convertRectTo(v.bounds(), nullptr);
    // The top is negated so that higher views sort first: tops at 300 and 280 become -300 and
    // -280. Rounding puts tops of 300.2 and 299.8 in one row, ordered by left edge.
    entries.push_back({&v, std::round(-r.maxY()), std::round(r.minX()), entries.size()});
  });
  // Views at the same rounded place keep their pre-order sequence.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.top != b.top) return a.top < b.top;
    return a.left < b.left;
  });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The remainder links the last view to the first; a lone view links to itself.
    entries[i].view->setNextKeyView(entries[(i + 1) % entries.size()].view);
  }
}

void Window::selectNextKeyView() {
  View* from = firstResponder();
  if (!from) from = initialFirstResponder();
  if (!from) return;
  // Without a current focus the initial responder itself is taken, not the one after it.
  View* next = from == firstResponder() ? from->nextValidKeyView() : from;
  if (next) makeFirstResponder(next);
}

void Window::selectPreviousKeyView() {
  View* from = firstResponder();
  if (!from) return;
  // Hidden views can be in the loop, so they are skipped here. The walk ends at a gap or back at
  // the start, leaving the focus unchanged.
  for (View* v = from->previousKeyView(); v && v != from; v = v->previousKeyView()) {
    if (v->canBecomeKeyView()) {
      makeFirstResponder(v);
      return;
    }
  }
}

bool Window::performKeyEquivalent(const std::string& key, unsigned modifiers) {
  if (key.empty()) return false;
  Button* match = nullptr;
  forEachView(*frameView_, [&](View& v) {
    auto* b = dynamic_cast<Button*>(&v);
    // The walk cannot stop early, so later views are ignored once a match is found: the first in
    // pre-order wins.
    if (match || !b || !b->isEnabled() || b->isHiddenOrHasHiddenAncestor()) return;
    if (b->keyEquivalent() == key && b->keyEquivalentModifierMask() == modifiers) match = b;
  });
  if (!match) return false;
  // Clicked after the walk, so an action that changes the view tree does not disturb it.
  match->performClick();
  return true;
}

}  // namespace tavrin::platform
