/*
 * Sizes the pill for its state, decides which points belong to it and turns pointer events into a
 * click or a drag. A press is remembered by mouseDown(), becomes a drag in mouseDragged() once it
 * has moved far enough, and is settled by mouseUp(). Layout is in design units, and scale_
 * converts between these and view coordinates. The copy hover, the resting cursor and the click
 * all depend on showsUncopiedResult().
 */
#include "indicator/dictation_indicator_view.h"

#include <algorithm>
#include <cmath>

#include "indicator/indicator_fonts.h"
#include "platform/ui/window.h"

namespace tavrin {

using platform::Cursor;
using platform::CursorState;
using platform::MouseEvent;
using platform::Point;
using platform::Rect;

namespace {

double textWidth(const std::optional<std::string>& text, const platform::Font& font) {
  return IndicatorFonts::width(text.value_or(""), font);
}

// A present but empty string counts as text, so an empty label still gets its spacing in
// designWidth().
bool hasText(const std::optional<std::string>& text) { return text.has_value(); }

}  // namespace

std::string_view rawValue(DictationIndicatorView::ResultKind kind) {
  switch (kind) {
    case DictationIndicatorView::ResultKind::unsure: return "unsure";
    case DictationIndicatorView::ResultKind::failed: return "failed";
    // Leaves the switch for the return below, which also serves a value outside the enum.
    case DictationIndicatorView::ResultKind::sure: break;
  }
  return "sure";
}

std::optional<DictationIndicatorView::ResultKind> resultKindFromRaw(std::string_view raw) {
  using Kind = DictationIndicatorView::ResultKind;
  // Compares through rawValue(), so the tokens are spelled in one place only.
  for (Kind kind : {Kind::sure, Kind::unsure, Kind::failed}) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

DictationIndicatorView::DictationIndicatorView(const Rect& frame) : View(frame) {
  accessibility().isElement = true;
  accessibility().role = "staticText";
}

double DictationIndicatorView::designWidth(State state, const std::optional<std::string>& label,
                                           const std::optional<std::string>& timer,
                                           const std::optional<std::string>& status, bool warning) {
  switch (state) {
    case State::recording: {
      double a = hasText(label) ? textWidth(label, IndicatorFonts::labelFont()) + 10 : 0;
      // Measures a fixed "00:00" and not the running time, so the pill keeps its width while the
      // digits change.
      double b = hasText(timer) ? IndicatorFonts::width("00:00", IndicatorFonts::timerFont(designHeight)) + 8 : 0;
      // A label 40 wide and a timer 30 wide give 50 + 38 + 86 = 174; with neither, the width is
      // 96.
      return a + b == 0 ? 96 : a + b + 86;
    }
    case State::processing:
      if (!status) return 96;
      return std::max(textWidth(status, IndicatorFonts::textFont()) + 48, 96.0);
    case State::notice:
      if (!status) return 96;
      // A warning takes 20 units more than a plain notice: text 100 wide gives 148 or 128. Text 40
      // wide in a plain notice comes to 68 and is raised to 96.
      return std::max(textWidth(status, IndicatorFonts::textFont()) + (warning ? 48 : 28), 96.0);
    case State::ask:
      if (!status) return 96;
      return std::max(textWidth(status, IndicatorFonts::textFont()) + 28, 96.0);
    case State::result: return resultWidth;
    case State::success:
    case State::error: break;
  }
  return 96;
}

bool DictationIndicatorView::warnLook() const {
  // A failed result loses the warning look once it has been copied.
  return (state_ == State::result && resultKind_ == ResultKind::failed && !resultCopied_) ||
         (state_ == State::notice && noticeWarning_);
}

void DictationIndicatorView::setState(State state) {
  // Setting the same state again must not drop a hover that is still valid.
  if (state == state_) return;
  state_ = state;
  copyHover_ = false;
  // The cursor depends on the state, so the window has to ask for the cursor rects again; a view
  // not yet in a window has none to refresh.
  if (platform::Window* w = window()) w->invalidateCursorRectsForView(this);
  setToolTip(state == State::result ? std::optional<std::string>(copyToolTip) : std::nullopt);
}

void DictationIndicatorView::setTimerText(std::optional<std::string> text) {
  if (!text) {
    // The accessibility value is cleared only if a timer was shown, and below it is written only
    // when the text changes, so repeated calls with the same time leave it alone.
    if (timerText_) accessibility().value.reset();
  } else if (!timerText_ || *timerText_ != *text) {
    accessibility().value = "Recording time " + *text;
  }
  timerText_ = std::move(text);
}

Rect DictationIndicatorView::designRect() const {
  Rect b = bounds();
  // A scale of zero or less counts as 1, which keeps the division valid. Bounds of 240 by 60 at
  // scale 1.5 give 160 by 40.
  double s = scale_ > 0 ? scale_ : 1.0;
  return Rect(0, 0, b.width() / s, b.height() / s);
}

bool DictationIndicatorView::pillContains(Point p) const {
  Rect b = bounds();
  if (!b.contains(p)) return false;
  // The ends are half circles, and a point is inside when it lies within one radius of the line
  // between their centres. For 100 by 40 at the origin the radius is 20 and the centres are at x
  // 20 and 80: (50, 5) is 15 away and inside, (2, 2) is about 25 away and outside.
  double radius = std::min(b.height() * 0.5, b.width() * 0.5);
  double leftCentre = b.minX() + radius;
  double rightCentre = b.maxX() - radius;
  double cx = std::clamp(p.x, leftCentre, rightCentre);
  double cy = std::clamp(p.y, b.minY() + radius, b.maxY() - radius);
  return std::hypot(p.x - cx, p.y - cy) <= radius;
}

platform::View* DictationIndicatorView::hitTest(Point point) {
  // The point arrives in the superview's coordinates. Null for the corners outside the rounded
  // shape keeps this view from claiming clicks there.
  Point p = superview() ? convertPoint(point, superview()) : point;
  return pillContains(p) ? this : nullptr;
}

// In design units: for a 100 by 40 pill it spans x 52 to 74 and y 10 to 30.
Rect DictationIndicatorView::copyButtonRect(const Rect& r) { return Rect(r.midX() + 2, r.midY() - 10, 22, 20); }

void DictationIndicatorView::clearCopyHover() {
  if (!copyHover_) return;
  copyHover_ = false;
  setNeedsDisplay();
}

void DictationIndicatorView::updateCopyHover(const MouseEvent& event) {
  if (!showsUncopiedResult()) {
    clearCopyHover();
    return;
  }
  Point p = convertPoint(event.locationInWindow, nullptr);
  double s = scale_ > 0 ? scale_ : 1.0;
  // Both sides must be in design units. At scale 2 a pointer at (120, 40) in a 200 by 80 view
  // becomes (60, 20), which is on the button.
  bool hover = copyButtonRect(designRect()).contains({p.x / s, p.y / s});
  if (hover == copyHover_) return;
  copyHover_ = hover;
  setNeedsDisplay();
}

Cursor DictationIndicatorView::viewCursor() const {
  return showsUncopiedResult() ? Cursor::pointingHand : Cursor::openHand;
}

void DictationIndicatorView::resetCursorRects() { cursorRects_ = {{bounds(), viewCursor()}}; }

void DictationIndicatorView::cursorUpdate(const MouseEvent&) {
  // During a drag the closed hand set by mouseDragged() must stay.
  if (!dragging_) CursorState::set(viewCursor());
}

void DictationIndicatorView::mouseEntered(const MouseEvent&) {
  if (!dragging_) CursorState::set(viewCursor());
}

void DictationIndicatorView::mouseExited(const MouseEvent&) {
  if (!dragging_) CursorState::set(Cursor::arrow);
  clearCopyHover();
}

void DictationIndicatorView::updateTrackingAreas() {
  namespace Options = platform::TrackingOptions;
  // Active always: the application is never active while the user dictates elsewhere.
  const unsigned options = Options::mouseEnteredAndExited | Options::mouseMoved | Options::cursorUpdate |
                           Options::activeAlways | Options::inVisibleRect;
  trackingAreas_ = {platform::TrackingArea{Rect(), options}};
}

bool DictationIndicatorView::accessibilityPerformPress() {
  // Reports the same onClick as a mouse click, under the same condition; false says that no press
  // was performed.
  if (!showsUncopiedResult()) return false;
  if (callbacks_.onClick) callbacks_.onClick();
  return true;
}

void DictationIndicatorView::mouseDown(const MouseEvent& event) {
  if (dragging_) {
    // The release of an earlier drag never arrived.
    dragging_ = false;
    // Ends the old drag before the new press is recorded, so that each onDragBegan gets its
    // onDragEnded.
    if (callbacks_.onDragEnded) callbacks_.onDragEnded();
  }
  pressPoint_ = screenLocation_ ? screenLocation_(event) : platform::Pointer::location();
}

void DictationIndicatorView::mouseDragged(const MouseEvent& event) {
  if (!pressPoint_) return;
  Point now = screenLocation_ ? screenLocation_(event) : platform::Pointer::location();
  // Measured from the press and not from the previous event, so onDragMoved receives the total
  // offset each time.
  Point offset{now.x - pressPoint_->x, now.y - pressPoint_->y};
  if (!dragging_) {
    double length = std::hypot(offset.x, offset.y);
    // A move of (3, 2) is about 3.6 long and stays a press; (3, 3) is about 4.2 and starts the
    // drag. The test is not repeated once dragging, so moving back does not turn the drag into a
    // click.
    if (!(length >= 4)) return;
    dragging_ = true;
    clearCopyHover();
    if (callbacks_.onDragBegan) callbacks_.onDragBegan();
  }
  CursorState::set(Cursor::closedHand);
  if (callbacks_.onDragMoved) callbacks_.onDragMoved(offset);
}

void DictationIndicatorView::mouseUp(const MouseEvent&) {
  if (dragging_) {
    dragging_ = false;
    if (callbacks_.onDragEnded) callbacks_.onDragEnded();
    CursorState::set(viewCursor());
  } else if (pressPoint_ && showsUncopiedResult()) {
    // Only a press that never became a drag counts as a click.
    if (callbacks_.onClick) callbacks_.onClick();
  }
  // Without a press point, later drag events are ignored until the next mouseDown().
  pressPoint_.reset();
}

}  // namespace tavrin
