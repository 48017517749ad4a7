// View: a node of the retained view tree. A view has a frame in its
// superview's coordinates and bounds in its own (bounds origin is the
// scroll offset of clip views); unflipped views have y growing upwards.
// Subviews are kept in order, later ones on top. Views are shared objects
// (std::shared_ptr); a superview owns its subviews, the window and the
// superview are plain back references.
// Layout: views with translatesAutoresizingMaskIntoConstraints (the
// default) keep the frame they are given; the others get their frames from
// active constraints, intrinsic content size (hugging and compression
// resistance) and their containers' own constraints. layoutSubtreeIfNeeded
// lays out the whole tree the view belongs to.
// Drawing is done by the renderer, which calls draw() with the context set
// to the view's bounds, and reads the layer properties.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/appearance.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/mouse_event.h"
#include "platform/ui/ui_object.h"

namespace tavrin::platform {

class GraphicsContext;
class Window;
class View;

inline constexpr double kNoIntrinsicMetric = -1;

// Autoresizing mask bits of frame-set views.
namespace Autoresizing {
inline constexpr unsigned none = 0;
inline constexpr unsigned minXMargin = 1;
inline constexpr unsigned width = 2;
inline constexpr unsigned maxXMargin = 4;
inline constexpr unsigned minYMargin = 8;
inline constexpr unsigned height = 16;
inline constexpr unsigned maxYMargin = 32;
}  // namespace Autoresizing

// Layer properties of a layer-backed view.
struct LayerStyle {
  std::optional<Color> backgroundColor;
  std::optional<Color> borderColor;
  double borderWidth = 0;
  double cornerRadius = 0;
  bool masksToBounds = false;
  double opacity = 1.0;
};

// A click recogniser: sends its action (by name) to its target when fired.
class ClickGestureRecognizer : public UIObject {
 public:
  ClickGestureRecognizer(ActionTarget* target, std::string action) : target_(target), action_(std::move(action)) {}
  ActionTarget* target() const { return target_; }
  const std::string& action() const { return action_; }
  void setTarget(ActionTarget* t) { target_ = t; }
  void setAction(std::string a) { action_ = std::move(a); }
  int numberOfClicksRequired = 1;
  bool isEnabled = true;
  View* view() const { return view_; }
  // A click the recogniser accepted: sends the action. False when disabled
  // or nobody handled it.
  bool fire();

 private:
  friend class View;
  ActionTarget* target_;
  std::string action_;
  View* view_ = nullptr;
};

struct AccessibilityInfo {
  std::string role;     // e.g. "button", "staticText", "checkBox", "group"
  std::string subrole;  // e.g. "switch"
  std::optional<std::string> label;
  std::optional<std::string> value;
  std::optional<std::string> help;
  bool isElement = false;
};

class View : public UIObject, public std::enable_shared_from_this<View> {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  template <class T = View, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
  }

  // Geometry.
  const Rect& frame() const { return frame_; }
  void setFrame(const Rect& frame);
  void setFrameOrigin(Point origin) { setFrame(Rect(origin, frame_.size)); }
  void setFrameSize(Size size) { setFrame(Rect(frame_.origin, size)); }
  Rect bounds() const { return Rect(boundsOrigin_, frame_.size); }
  void setBoundsOrigin(Point origin);
  virtual bool isFlipped() const { return flipped_; }
  void setFlipped(bool flipped) { flipped_ = flipped; }

  // Tree.
  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(std::shared_ptr<View> view);
  void insertSubview(std::shared_ptr<View> view, std::size_t index);
  // Adds above (or below) `relativeTo` among the subviews; at the top
  // (bottom) when `relativeTo` is not a subview.
  void addSubview(std::shared_ptr<View> view, bool above, const View* relativeTo);
  void removeFromSuperview();
  void replaceSubview(const View* old, std::shared_ptr<View> replacement);
  void setSubviews(std::vector<std::shared_ptr<View>> views);
  bool isDescendantOf(const View* ancestor) const;
  View* ancestorSharedWith(const View* other) const;
  Window* window() const;
  // The topmost ancestor (the view itself when it has no superview).
  View* rootView();
  // First view in this tree (pre-order, self included) with the identifier.
  View* viewWithIdentifier(const std::string& identifier);
  View* viewWithTag(int tag);

  // Hooks for subclasses.
  virtual void viewDidMoveToSuperview() {}
  virtual void viewDidMoveToWindow() {}
  virtual void viewDidChangeEffectiveAppearance() {}

  // State.
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool isHiddenOrHasHiddenAncestor() const;
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }
  virtual int tag() const { return tag_; }
  virtual void setTag(int tag) { tag_ = tag; }
  const std::optional<std::string>& toolTip() const { return toolTip_; }
  void setToolTip(std::optional<std::string> tip) { toolTip_ = std::move(tip); }

  // Layer.
  bool wantsLayer() const { return wantsLayer_; }
  void setWantsLayer(bool wants) { wantsLayer_ = wants; }
  LayerStyle& layer() {
    wantsLayer_ = true;
    return layer_;
  }
  const LayerStyle& layerStyle() const { return layer_; }
  // Layer-updating views return true and set their layer in updateLayer();
  // the renderer calls it before drawing the view.
  virtual bool wantsUpdateLayer() const { return false; }
  virtual void updateLayer() {}

  // Drawing.
  virtual void draw(GraphicsContext& context);
  // Whether draw() covers all of the bounds with opaque colour, so a
  // renderer need not clear what lies beneath.
  virtual bool drawsOpaqueBounds() const { return false; }
  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(bool needs = true) { needsDisplay_ = needs; }

  // Appearance.
  const std::optional<Appearance>& appearance() const { return appearance_; }
  void setAppearance(std::optional<Appearance> appearance);
  Appearance effectiveAppearance() const;
  // Calls viewDidChangeEffectiveAppearance on the subtree (self first).
  void notifyAppearanceChanged();

  // Accessibility.
  AccessibilityInfo& accessibility() { return accessibility_; }
  const AccessibilityInfo& accessibility() const { return accessibility_; }
  void setAccessibilityPressAction(std::function<bool()> action) { accessibilityPress_ = std::move(action); }
  // The press action, or false when the view has none.
  virtual bool accessibilityPerformPress();

  // Gestures.
  void addGestureRecognizer(std::shared_ptr<ClickGestureRecognizer> recognizer);
  void removeGestureRecognizer(const ClickGestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<ClickGestureRecognizer>>& gestureRecognizers() const { return gestures_; }

  // Pointer events a window server routes to the view under the pointer.
  // A press, drag, release or scroll nobody takes goes on to the superview,
  // as a responder chain does; moves, entries and exits stop at the view.
  virtual void mouseDown(const MouseEvent& event) {
    if (superview_) superview_->mouseDown(event);
  }
  virtual void mouseDragged(const MouseEvent& event) {
    if (superview_) superview_->mouseDragged(event);
  }
  virtual void mouseUp(const MouseEvent& event) {
    if (superview_) superview_->mouseUp(event);
  }
  virtual void scrollWheel(const MouseEvent& event) {
    if (superview_) superview_->scrollWheel(event);
  }
  virtual void mouseMoved(const MouseEvent& /*event*/) {}
  virtual void mouseEntered(const MouseEvent& /*event*/) {}
  virtual void mouseExited(const MouseEvent& /*event*/) {}
  virtual void cursorUpdate(const MouseEvent& /*event*/) {}
  // Whether a click on an inactive window reaches the view at once.
  virtual bool acceptsFirstMouse(const MouseEvent& /*event*/) const { return false; }

  // Coordinates. A null view means the window's base coordinates (the
  // root's superview space).
  Point convertPoint(Point p, const View* from) const;
  Point convertPointTo(Point p, const View* to) const;
  Rect convertRect(const Rect& r, const View* from) const;
  Rect convertRectTo(const Rect& r, const View* to) const;
  // The deepest visible view under `point` (in the superview's
  // coordinates), or null.
  virtual View* hitTest(Point point);
  // Scrolls the enclosing clip views so that `rect` (own coordinates) shows.
  bool scrollRectToVisible(const Rect& rect);
  class ScrollView* enclosingScrollView() const;
  // Bounds minus the parts clipped by ancestors (own coordinates).
  Rect visibleRect() const;

  // Responder and key-view loop.
  virtual bool acceptsFirstResponder() const { return false; }
  // Whether Tab stops here (text that can only be selected takes the focus
  // from the pointer, not from Tab).
  virtual bool isKeyViewCandidate() const { return acceptsFirstResponder(); }
  bool canBecomeKeyView() const { return isKeyViewCandidate() && !isHiddenOrHasHiddenAncestor(); }
  View* nextKeyView() const { return nextKeyView_.lock().get(); }
  void setNextKeyView(View* view);
  View* previousKeyView() const { return previousKeyView_.lock().get(); }
  View* nextValidKeyView() const;

  // Auto Layout.
  bool translatesAutoresizingMaskIntoConstraints() const { return translates_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool on);
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

  LayoutAnchor leadingAnchor() { return {this, LayoutAttribute::leading}; }
  LayoutAnchor trailingAnchor() { return {this, LayoutAttribute::trailing}; }
  LayoutAnchor leftAnchor() { return {this, LayoutAttribute::left}; }
  LayoutAnchor rightAnchor() { return {this, LayoutAttribute::right}; }
  LayoutAnchor topAnchor() { return {this, LayoutAttribute::top}; }
  LayoutAnchor bottomAnchor() { return {this, LayoutAttribute::bottom}; }
  LayoutAnchor widthAnchor() { return {this, LayoutAttribute::width}; }
  LayoutAnchor heightAnchor() { return {this, LayoutAttribute::height}; }
  LayoutAnchor centerXAnchor() { return {this, LayoutAttribute::centerX}; }
  LayoutAnchor centerYAnchor() { return {this, LayoutAttribute::centerY}; }
  LayoutAnchor firstBaselineAnchor() { return {this, LayoutAttribute::firstBaseline}; }
  LayoutAnchor lastBaselineAnchor() { return {this, LayoutAttribute::lastBaseline}; }

  // Active constraints that involve this view, in activation order.
  std::vector<ConstraintPtr> constraints() const { return involved_; }
  void addConstraint(ConstraintPtr c) { c->setActive(true); }
  void removeConstraint(const ConstraintPtr& c) { c->setActive(false); }

  // Natural size from content; kNoIntrinsicMetric in a dimension without one.
  virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
  // Whether the view's height follows its width (wrapping text).
  virtual bool hasHeightForWidth() const { return false; }
  // Height when laid out at `width` for views whose height follows their
  // width; negative when it does not.
  virtual double heightForWidth(double /*width*/) const { return -1; }
  void invalidateIntrinsicContentSize();
  double contentHuggingPriority(Orientation o) const;
  void setContentHuggingPriority(double p, Orientation o);
  double contentCompressionResistancePriority(Orientation o) const;
  void setContentCompressionResistancePriority(double p, Orientation o);
  // Baseline offsets for baseline anchors; negative: the view has no text
  // and its baselines are its bottom edge.
  virtual double firstBaselineOffsetFromTop() const { return -1; }
  virtual double lastBaselineOffsetFromBottom() const { return -1; }

  bool needsLayout() const { return needsLayout_; }
  void setNeedsLayout(bool needs = true);
  // Lays out the tree this view belongs to when anything in it changed.
  void layoutSubtreeIfNeeded();
  // Called after frames were assigned, top-down; subclasses place what
  // constraints do not (call the base first).
  virtual void layout() {}
  // Smallest size that satisfies the view's constraints and content.
  Size fittingSize();
  // Internal constraints a container adds at every layout (stack views).
  virtual std::vector<LayoutEquation> internalConstraints() { return {}; }

  // Layout engine access.
  void setFrameFromLayout(const Rect& frame);
  void clearNeedsLayout() { needsLayout_ = false; }
  void involve(const ConstraintPtr& c);
  void uninvolve(const LayoutConstraint* c);

 protected:
  // Applies the autoresizing masks of frame-set subviews to a size change.
  virtual void resizeSubviews(Size oldSize);
  virtual void didAddSubview(View* /*view*/) {}
  virtual void willRemoveSubview(View* /*view*/) {}

 private:
  friend class Window;
  void attach(std::shared_ptr<View> view, std::size_t index);
  void setWindowRecursive(Window* window);
  void resizeWithOldSuperviewSize(Size oldSize);
  Point toRoot(Point p) const;
  Point fromRoot(Point p) const;

  Rect frame_;
  Point boundsOrigin_;
  bool flipped_ = false;
  View* superview_ = nullptr;
  Window* window_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  bool hidden_ = false;
  double alpha_ = 1.0;
  std::string identifier_;
  int tag_ = 0;
  std::optional<std::string> toolTip_;
  bool wantsLayer_ = false;
  LayerStyle layer_;
  bool needsDisplay_ = true;
  std::optional<Appearance> appearance_;
  AccessibilityInfo accessibility_;
  std::function<bool()> accessibilityPress_;
  std::vector<std::shared_ptr<ClickGestureRecognizer>> gestures_;
  std::weak_ptr<View> nextKeyView_;
  std::weak_ptr<View> previousKeyView_;
  bool translates_ = true;
  unsigned autoresizingMask_ = Autoresizing::none;
  bool autoresizesSubviews_ = true;
  double hugging_[2] = {LayoutPriority::defaultLow, LayoutPriority::defaultLow};
  double compression_[2] = {LayoutPriority::defaultHigh, LayoutPriority::defaultHigh};
  bool needsLayout_ = true;
  std::vector<ConstraintPtr> involved_;
};

using ViewPtr = std::shared_ptr<View>;

// Pre-order walk (the view first, then each subview's subtree in order).
void forEachView(View& root, const std::function<void(View&)>& visit);

// Frame text as "(x, y, width, height)" for debug lines.
std::string describeRect(const Rect& r);

}  // namespace tavrin::platform
