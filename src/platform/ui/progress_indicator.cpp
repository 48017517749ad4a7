/*
 * Draws a progress bar or a ring and works out how much of the bar is filled. Setters store their
 * value as given and then ask for a redraw or a new natural size, and draw() reads the state back.
 * Values are limited only in fraction().
 */
#include "platform/ui/progress_indicator.h"

#include <algorithm>

#include "platform/ui/graphics.h"

namespace tavrin::platform {

ProgressIndicator::ProgressIndicator() {
  accessibility().role = "progressIndicator";
  accessibility().isElement = true;
}

void ProgressIndicator::setStyle(ProgressIndicatorStyle s) {
  style_ = s;
  invalidateIntrinsicContentSize();
}

void ProgressIndicator::setDoubleValue(double v) {
  value_ = v;
  accessibility().value = std::to_string(v);
  setNeedsDisplay();
}

void ProgressIndicator::setIndeterminate(bool i) {
  indeterminate_ = i;
  setNeedsDisplay();
}

// With the range 0 to 100, a value of 25 gives 0.25 and 150 gives 1. An empty or reversed range
// returns early, which also avoids dividing by zero.
double ProgressIndicator::fraction() const {
  if (indeterminate_ || max_ <= min_) return 0;
  return std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
}

Size ProgressIndicator::intrinsicContentSize() const {
  if (style_ == ProgressIndicatorStyle::spinning) {
    double d = controlSize == ControlSize::small ? 16 : controlSize == ControlSize::mini ? 10 : 32;
    return {d, d};
  }
  // A bar has no natural width, so layout must supply one.
  return {kNoIntrinsicMetric, controlSize == ControlSize::small ? 12.0 : 20.0};
}

void ProgressIndicator::draw(GraphicsContext& context) {
  if (!animating_ && !isDisplayedWhenStopped && indeterminate_) return;
  Rect b = bounds();
  if (style_ == ProgressIndicatorStyle::spinning) {
    Path ring = Path::oval(b.insetBy(b.width() * 0.2, b.height() * 0.2));
    ring.lineWidth = std::max(1.5, b.width() / 12);
    context.stroke(ring, ControlPalette::secondaryLabel());
    return;
  }
  double h = std::min(b.height(), 6.0);
  Rect track(b.minX(), b.midY() - h / 2, b.width(), h);
  context.fill(Path::roundedRect(track, h / 2), ControlPalette::separator());
  // fraction() is 0 while indeterminate, so a fixed share stands in: 60 points of a 200-point bar.
  double w = indeterminate_ ? b.width() * 0.3 : b.width() * fraction();
  if (w > 0) context.fill(Path::roundedRect(Rect(track.minX(), track.minY(), w, h), h / 2), ControlPalette::accent());
}

}  // namespace tavrin::platform
