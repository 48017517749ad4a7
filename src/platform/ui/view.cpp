/*
 * Keeps the tree of views: a parent owns its subviews through shared pointers, while the links
 * back to parent and window are plain pointers that removal and destruction reset. Adding,
 * reordering and replacing all go through attach(), and leaving a parent through
 * removeFromSuperview(), which also ends constraints that reach out of the removed tree. Changes
 * mark a view and its ancestors as needing layout, and layoutSubtreeIfNeeded() then hands the
 * whole tree to the layout engine. Conversions between views pass through the root's outer
 * coordinates, turning the y axis wherever a view and its parent differ.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <sstream>

#include "platform/ui/application.h"
#include "platform/ui/layout_engine.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"

namespace tavrin::platform {

// The recogniser itself is the sender, so a handler gets this object and not the view.
bool ClickGestureRecognizer::fire() {
  if (!isEnabled) return false;
  return Application::shared().sendAction(action_, target_, this);
}

View::View() = default;
View::View(const Rect& frame) : frame_(frame) {}

View::~View() {
  // The engine is told first, while the subviews still hang on this view.
  LayoutEngine::forgetTree(*this);
  // A copy, so that the loop stays valid and the constraints alive if detaching edits involved_.
  auto involved = involved_;
  for (auto& c : involved) c->detachView(this);
  // Others may hold subviews and recognisers by shared pointer and outlive this view, so their
  // plain pointers back to it are cleared.
  for (auto& sub : subviews_) {
    sub->superview_ = nullptr;
    sub->setWindowRecursive(nullptr);
  }
  for (auto& g : gestures_) g->view_ = nullptr;
}

void View::setFrame(const Rect& frame) {
  if (frame == frame_) return;
  Size old = frame_.size;
  frame_ = frame;
  // Only a change of size reaches the subviews; their frames are relative to this view, so a move
  // carries them along.
  if (!(old == frame.size) && autoresizesSubviews_) resizeSubviews(old);
  setNeedsLayout();
  needsDisplay_ = true;
}

// As setFrame(), but without asking for layout: a frame set by a layout pass must not make the
// tree need another one.
void View::setFrameFromLayout(const Rect& frame) {
  if (frame == frame_) return;
  Size old = frame_.size;
  frame_ = frame;
  if (!(old == frame.size) && autoresizesSubviews_) resizeSubviews(old);
  needsDisplay_ = true;
}

void View::setBoundsOrigin(Point origin) {
  boundsOrigin_ = origin;
  needsDisplay_ = true;
}

void View::resizeSubviews(Size oldSize) {
  for (auto& sub : subviews_) {
    // Views that do not translate their mask are placed by constraints, so the mask must not move
    // them too.
    if (sub->translates_) sub->resizeWithOldSuperviewSize(oldSize);
  }
}

namespace {
// Shares `delta` among the flexible parts of one axis (margin, size, margin).
void shareDelta(double delta, bool flexMin, bool flexSize, bool flexMax, double& origin, double& size) {
  // The parts share equally, whatever their sizes. Growth of 30 with a flexible min margin and
  // size adds 15 to the origin and 15 to the size. The max margin needs no change of its own: its
  // share is what the other two leave.
  int parts = int(flexMin) + int(flexSize) + int(flexMax);
  if (parts == 0 || delta == 0) return;
  double share = delta / parts;
  if (flexMin) origin += share;
  if (flexSize) size += share;
}
}  // namespace

void View::resizeWithOldSuperviewSize(Size oldSize) {
  if (!superview_ || autoresizingMask_ == Autoresizing::none) return;
  Rect f = frame_;
  // The superview already has its new frame here, as setFrame() stores it before resizing the
  // subviews.
  Size now = superview_->frame_.size;
  unsigned m = autoresizingMask_;
  shareDelta(now.width - oldSize.width, m & Autoresizing::minXMargin, m & Autoresizing::width,
             m & Autoresizing::maxXMargin, f.origin.x, f.size.width);
  shareDelta(now.height - oldSize.height, m & Autoresizing::minYMargin, m & Autoresizing::height,
             m & Autoresizing::maxYMargin, f.origin.y, f.size.height);
  // What is cut off at zero is not remembered: a flexible width of 10 shrunk by 30 becomes 0, and
  // growing by 30 again gives 30.
  f.size.width = std::max(0.0, f.size.width);
  f.size.height = std::max(0.0, f.size.height);
  setFrameFromLayout(f);
}

// ---- Tree ----

void View::attach(std::shared_ptr<View> view, std::size_t index) {
  if (!view || view.get() == this) return;
  if (view->superview_ == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    std::size_t at = std::size_t(it - subviews_.begin());
    subviews_.erase(it);
    // The index counts places before the view was taken out. In A, B, C, moving A to index 2 takes
    // it out and lowers the index to 1, giving B, A, C: still just before C.
    if (index > at) --index;
  } else if (view->superview_) {
    view->removeFromSuperview();
  }
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), view);
  // False for a mere reorder, which therefore skips the hooks for a new parent.
  bool moved = view->superview_ != this;
  view->superview_ = this;
  Window* oldWindow = view->window_;
  view->setWindowRecursive(window_);
  setNeedsLayout();
  if (moved) {
    didAddSubview(view.get());
    view->viewDidMoveToSuperview();
  }
  // Comes last, so handlers look up the appearance through the new parent and window. A view taken
  // from another parent lost its window on removal, so it is told even when it returns to the same
  // window.
  if (oldWindow != window_ && !(window_ == nullptr && oldWindow == nullptr)) view->notifyAppearanceChanged();
}

void View::addSubview(std::shared_ptr<View> view) { attach(std::move(view), subviews_.size()); }

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) { attach(std::move(view), index); }

void View::addSubview(std::shared_ptr<View> view, bool above, const View* relativeTo) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == relativeTo; });
  // With no such sibling the view goes to the very front or back.
  if (it == subviews_.end()) {
    attach(std::move(view), above ? subviews_.size() : 0);
    return;
  }
  std::size_t index = std::size_t(it - subviews_.begin()) + (above ? 1 : 0);
  attach(std::move(view), index);
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  // The parent's list may hold the last reference, and the steps after the erase still use this
  // view.
  auto self = shared_from_this();  // keep alive through the removal
  parent->willRemoveSubview(this);
  auto& list = parent->subviews_;
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  // Cleared before the constraints are checked, so that isDescendantOf() climbs no higher than
  // this view and the old ancestors count as outside.
  superview_ = nullptr;
  // Constraints to views outside the new tree stop applying; Auto Layout
  // removes them.
  auto involved = involved_;
  for (auto& c : involved) {
    View* other = c->firstItem() == this ? c->secondItem() : c->firstItem();
    // A constraint with no second view, such as a fixed width, stays active, and so does one
    // between this view and its own descendants.
    if (other && other != this && !other->isDescendantOf(this)) c->setActive(false);
  }
  // Descendants can be tied to outside views as well, so each one's constraints get the same
  // check.
  forEachView(*this, [&](View& v) {
    if (&v == this) return;
    auto inner = v.involved_;
    for (auto& c : inner) {
      View* a = c->firstItem();
      View* b = c->secondItem();
      if ((a && !a->isDescendantOf(this)) || (b && !b->isDescendantOf(this))) c->setActive(false);
    }
  });
  setWindowRecursive(nullptr);
  parent->setNeedsLayout();
  viewDidMoveToSuperview();
}

void View::replaceSubview(const View* old, std::shared_ptr<View> replacement) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == old; });
  if (it == subviews_.end()) return;
  // The place is noted before the removal, which invalidates the iterator. A null replacement
  // leaves the old view simply removed.
  std::size_t index = std::size_t(it - subviews_.begin());
  (*it)->removeFromSuperview();
  attach(std::move(replacement), index);
}

void View::setSubviews(std::vector<std::shared_ptr<View>> views) {
  auto current = subviews_;
  for (auto& v : current) {
    if (std::find(views.begin(), views.end(), v) == views.end()) v->removeFromSuperview();
  }
  // With distinct views, the first i places are already in order at step i, so each view comes
  // from place i or later, or from outside, and lands exactly at i.
  for (std::size_t i = 0; i < views.size(); ++i) attach(views[i], i);
}

// A view counts as its own descendant; null is nobody's ancestor.
bool View::isDescendantOf(const View* ancestor) const {
  for (const View* v = this; v; v = v->superview_) {
    if (v == ancestor) return true;
  }
  return false;
}

// The nearest one, which may be either of the two views itself. Null when they are in separate
// trees.
View* View::ancestorSharedWith(const View* other) const {
  for (const View* v = this; v; v = v->superview_) {
    if (other && other->isDescendantOf(v)) return const_cast<View*>(v);
  }
  return nullptr;
}

Window* View::window() const { return window_; }

View* View::rootView() {
  View* v = this;
  while (v->superview_) v = v->superview_;
  return v;
}

void View::setWindowRecursive(Window* window) {
  bool changed = window_ != window;
  window_ = window;
  // The subviews go first, so when a view's hook runs its whole subtree already has the new
  // window.
  for (auto& sub : subviews_) sub->setWindowRecursive(window);
  if (changed) viewDidMoveToWindow();
}

View* View::viewWithIdentifier(const std::string& identifier) {
  View* found = nullptr;
  forEachView(*this, [&](View& v) {
    if (!found && v.identifier_ == identifier) found = &v;
  });
  return found;
}

View* View::viewWithTag(int tag) {
  View* found = nullptr;
  forEachView(*this, [&](View& v) {
    if (!found && v.tag() == tag) found = &v;
  });
  return found;
}

// ---- State ----

void View::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  setNeedsLayout();
  // The parent is repainted because it shows through where this view appears or disappears.
  if (superview_) superview_->needsDisplay_ = true;
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview_) {
    if (v->hidden_) return true;
  }
  return false;
}

void View::setAlphaValue(double alpha) {
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  needsDisplay_ = true;
}

void View::draw(GraphicsContext& /*context*/) {}

void View::setAppearance(std::optional<Appearance> appearance) {
  appearance_ = std::move(appearance);
  notifyAppearanceChanged();
}

// The nearest view with its own appearance wins, then the window's, then the application's.
Appearance View::effectiveAppearance() const {
  for (const View* v = this; v; v = v->superview_) {
    if (v->appearance_) return *v->appearance_;
  }
  if (window_ && window_->appearance()) return *window_->appearance();
  return Application::shared().effectiveAppearance();
}

void View::notifyAppearanceChanged() {
  forEachView(*this, [](View& v) {
    v.needsDisplay_ = true;
    v.viewDidChangeEffectiveAppearance();
  });
}

bool View::accessibilityPerformPress() { return accessibilityPress_ ? accessibilityPress_() : false; }

void View::addGestureRecognizer(std::shared_ptr<ClickGestureRecognizer> recognizer) {
  if (!recognizer) return;
  recognizer->view_ = this;
  gestures_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const ClickGestureRecognizer* recognizer) {
  gestures_.erase(std::remove_if(gestures_.begin(), gestures_.end(),
                                 [&](const auto& g) {
                                   if (g.get() != recognizer) return false;
                                   g->view_ = nullptr;
                                   return true;
                                 }),
                  gestures_.end());
}

// ---- Coordinates ----

Point View::toRoot(Point p) const {
  // Each step turns the point into a distance down from the view's top, then into the parent's
  // axis. In an unflipped view 100 high, y 30 is 70 down; with its frame at y 10 that is 80 in a
  // flipped parent and 40 in an unflipped one. The space around the root counts as unflipped.
  const View* v = this;
  while (v) {
    const Rect& f = v->frame_;
    double dx = p.x - v->boundsOrigin_.x;
    double dy = v->isFlipped() ? p.y - v->boundsOrigin_.y : (v->boundsOrigin_.y + f.size.height) - p.y;
    bool parentFlipped = v->superview_ ? v->superview_->isFlipped() : false;
    p = Point{f.origin.x + dx, parentFlipped ? f.origin.y + dy : f.origin.y + f.size.height - dy};
    v = v->superview_;
  }
  return p;
}

Point View::fromRoot(Point p) const {
  // The inverse of toRoot(), so the outermost view must be undone first, hence the recursion
  // before this view's own step.
  if (superview_) p = superview_->fromRoot(p);
  bool parentFlipped = superview_ ? superview_->isFlipped() : false;
  const Rect& f = frame_;
  double dx = p.x - f.origin.x;
  double dy = parentFlipped ? p.y - f.origin.y : f.origin.y + f.size.height - p.y;
  double y = isFlipped() ? dy + boundsOrigin_.y : boundsOrigin_.y + f.size.height - dy;
  return Point{dx + boundsOrigin_.x, y};
}

// Without a source view the point is taken to be in the root's outer coordinates already.
Point View::convertPoint(Point p, const View* from) const { return fromRoot(from ? from->toRoot(p) : p); }

Point View::convertPointTo(Point p, const View* to) const {
  Point base = toRoot(p);
  return to ? to->fromRoot(base) : base;
}

namespace {
// A change of y axis swaps top and bottom, so the corners are sorted again to keep width and
// height from turning negative.
Rect rectFromCorners(Point a, Point b) {
  double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return Rect(x0, y0, std::max(a.x, b.x) - x0, std::max(a.y, b.y) - y0);
}
}  // namespace

Rect View::convertRect(const Rect& r, const View* from) const {
  return rectFromCorners(convertPoint(r.origin, from), convertPoint(Point{r.maxX(), r.maxY()}, from));
}

Rect View::convertRectTo(const Rect& r, const View* to) const {
  return rectFromCorners(convertPointTo(r.origin, to), convertPointTo(Point{r.maxX(), r.maxY()}, to));
}

View* View::hitTest(Point point) {
  // The point is in the superview's coordinates. A subview sticking out of this frame gets no hit
  // there, as the search stops here.
  if (hidden_ || !frame_.contains(point)) return nullptr;
  bool parentFlipped = superview_ ? superview_->isFlipped() : false;
  double dx = point.x - frame_.origin.x;
  double dy = parentFlipped ? point.y - frame_.origin.y : frame_.origin.y + frame_.size.height - point.y;
  Point local{dx + boundsOrigin_.x, isFlipped() ? dy + boundsOrigin_.y : boundsOrigin_.y + frame_.size.height - dy};
  // Later subviews lie in front, so the search runs from the last to the first.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    if (View* hit = (*it)->hitTest(local)) return hit;
  }
  return this;
}

ScrollView* View::enclosingScrollView() const {
  for (View* v = superview_; v; v = v->superview_) {
    if (auto* s = dynamic_cast<ScrollView*>(v)) return s;
  }
  return nullptr;
}

bool View::scrollRectToVisible(const Rect& rect) {
  for (View* v = superview_; v; v = v->superview_) {
    auto* clip = dynamic_cast<ClipView*>(v);
    // Only the nearest clip view scrolls; ones further out stay put.
    if (!clip) continue;
    Rect r = clip->convertRect(rect, this);
    Rect vis = clip->bounds();
    Point o = vis.origin;
    // Each axis moves no further than needed: with 0 to 100 showing, a rectangle from 130 to 150
    // scrolls to 50. One too wide to fit shows its left edge.
    if (r.width() > vis.width() || r.minX() < vis.minX()) {
      o.x = r.minX();
    } else if (r.maxX() > vis.maxX()) {
      o.x = r.maxX() - vis.width();
    }
    if (r.height() > vis.height()) {
      // One too tall shows its visual top, which is the larger y when the clip view is not
      // flipped.
      o.y = clip->isFlipped() ? r.minY() : r.maxY() - vis.height();
    } else if (r.minY() < vis.minY()) {
      o.y = r.minY();
    } else if (r.maxY() > vis.maxY()) {
      o.y = r.maxY() - vis.height();
    }
    if (o == vis.origin) return false;
    clip->scrollToPoint(o);
    if (auto* scroll = dynamic_cast<ScrollView*>(clip->superview())) scroll->reflectScrolledClipView(clip);
    return true;
  }
  return false;
}

Rect View::visibleRect() const {
  Rect r = bounds();
  for (const View* v = superview_; v; v = v->superview_) {
    // Each ancestor's bounds are brought into this view's coordinates and cut away in turn.
    // TextView::draw() picks its blocks by the result.
    r = r.intersection(convertRect(v->bounds(), v));
  }
  return r;
}

// ---- Key view loop ----

void View::setNextKeyView(View* view) {
  if (View* old = nextKeyView()) {
    // The old view may since have been given another predecessor; that link must not be cleared.
    // If A and then B chose C as next, C points back to B and A may leave freely.
    if (old->previousKeyView() == this) old->previousKeyView_.reset();
  }
  nextKeyView_ = view ? view->weak_from_this() : std::weak_ptr<View>();
  if (view) view->previousKeyView_ = weak_from_this();
}

View* View::nextValidKeyView() const {
  for (View* v = nextKeyView(); v && v != this; v = v->nextKeyView()) {
    if (v->canBecomeKeyView()) return v;
    // Ends a loop that returns to the first candidate without passing this view, as when A leads
    // to B, B to C and C to B.
    if (v->nextKeyView() == nextKeyView()) break;
  }
  return nullptr;
}

// ---- Auto Layout ----

void View::setTranslatesAutoresizingMaskIntoConstraints(bool on) {
  translates_ = on;
  setNeedsLayout();
}

void View::invalidateIntrinsicContentSize() { setNeedsLayout(); }

// The comparison serves as the index: 0 is horizontal, 1 vertical, here and for compression
// resistance.
double View::contentHuggingPriority(Orientation o) const { return hugging_[o == Orientation::vertical]; }
void View::setContentHuggingPriority(double p, Orientation o) {
  hugging_[o == Orientation::vertical] = p;
  setNeedsLayout();
}
double View::contentCompressionResistancePriority(Orientation o) const {
  return compression_[o == Orientation::vertical];
}
void View::setContentCompressionResistancePriority(double p, Orientation o) {
  compression_[o == Orientation::vertical] = p;
  setNeedsLayout();
}

void View::setNeedsLayout(bool needs) {
  needsLayout_ = needs;
  if (!needs) return;
  // Stops at the first ancestor already marked, because marking it marked those above it too.
  // Passing false clears this view alone.
  for (View* v = superview_; v && !v->needsLayout_; v = v->superview_) v->needsLayout_ = true;
}

void View::layoutSubtreeIfNeeded() {
  View* root = rootView();
  bool dirty = false;
  // The whole tree is checked and laid out from the root, even when asked of a single leaf, so
  // frames outside this subtree may change too.
  forEachView(*root, [&](View& v) { dirty = dirty || v.needsLayout_; });
  if (dirty) LayoutEngine::layoutTree(*root);
}

Size View::fittingSize() { return LayoutEngine::fittingSize(*this); }

void View::involve(const ConstraintPtr& c) {
  // Kept once however often it is reported, so the loops over involved_ meet each constraint a
  // single time.
  if (std::find(involved_.begin(), involved_.end(), c) == involved_.end()) involved_.push_back(c);
}

void View::uninvolve(const LayoutConstraint* c) {
  involved_.erase(std::remove_if(involved_.begin(), involved_.end(), [&](const auto& p) { return p.get() == c; }),
                  involved_.end());
}

void forEachView(View& root, const std::function<void(View&)>& visit) {
  visit(root);
  // Parents come before their subviews. The copy is made after the visit, so subviews the visit
  // adds are included, and it keeps alive those that a sibling's visit removes; they are still
  // visited.
  auto subs = root.subviews();  // a visit may change the tree
  for (auto& s : subs) forEachView(*s, visit);
}

std::string describeRect(const Rect& r) {
  std::ostringstream out;
  out << "(" << r.minX() << ", " << r.minY() << ", " << r.width() << ", " << r.height() << ")";
  return out.str();
}

}  // namespace tavrin::platform
