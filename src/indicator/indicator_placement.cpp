/*
 * Converts between a resting position and a frame on one screen. indicatorFrame goes from position
 * to frame, handing the top place to indicatorPlacement, which looks for room beside a camera
 * housing. indicatorPositionForDrop goes back the other way and calls indicatorFrame for the top
 * and bottom candidates, so snapping follows the same geometry as placing. Custom places, the
 * bottom place and unsnapped drops share one clamp.
 */
#include "indicator/indicator_placement.h"
#include "indicator/rect_centre.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr double kMargin = IndicatorPosition::edgeMargin;

// A wing of the top edge big enough for the pill with 8 pt either side.
bool wingFits(const Rect& area, Size size) { return area.width() >= size.width + 16 && area.height() >= 30; }

// notchedTop dereferences both side areas unchecked, so it may be called only when this is true.
bool isNotched(const IndicatorScreenGeometry& g) {
  // A NaN inset compares false: no notch.
  return g.topInset > 0 && g.right.has_value() && g.left.has_value();
}

IndicatorPlacement notchedTop(Size size, const IndicatorScreenGeometry& g) {
  const Rect& right = *g.right;
  const Rect& left = *g.left;
  // The right wing is preferred. In either wing the pill touches the top of the area and stays 8
  // pt from the housing's side.
  if (wingFits(right, size)) {
    return {Rect(right.minX() + 8, right.maxY() - size.height, size.width, size.height), "notch-top-right-wing"};
  }
  if (wingFits(left, size)) {
    return {Rect(left.maxX() - size.width - 8, left.maxY() - size.height, size.width, size.height),
            "notch-top-left-wing"};
  }
  // Neither wing has room: the pill goes under the housing, starting 8 pt into the right area
  // unless the visible right edge forces it left. With a screen top of 1000, an inset of 38 and a
  // height of 26, y is 930.
  double x = std::min(g.visible.maxX() - size.width - kMargin, right.minX() + 8);
  double y = g.screen.maxY() - g.topInset - size.height - kMargin;
  return {Rect(x, y, size.width, size.height), "notch-wing-below-insufficient-space"};
}

double clampAxis(double origin, double length, double visibleMin, double visibleMax) {
  double lo = visibleMin + kMargin;
  double hi = visibleMax - length - kMargin;
  // Reached when the length plus both margins exceeds the visible span. A length of 100 in a span
  // of 0 to 110 gives lo 6 and hi 4, so it is centred at 5; in a span of 0 to 1000 an origin of
  // 950 becomes 894.
  if (lo > hi) return (visibleMin + visibleMax) / 2 - length / 2;
  return std::min(std::max(origin, lo), hi);
}

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Below 0 or no number becomes 0, then above 1 becomes 1.
double fraction(double value) {
  // The negated test also catches NaN, which `value < 0` would let through.
  if (!(value >= 0)) value = 0;
  return std::min(value, 1.0);
}

}  // namespace

IndicatorScreenGeometry IndicatorScreenGeometry::of(const platform::Screen& screen) {
  return {screen.frame, screen.visibleFrame, screen.safeAreaInsets.top, screen.auxiliaryTopRightArea,
          screen.auxiliaryTopLeftArea};
}

IndicatorPlacement indicatorPlacement(Size size, const IndicatorScreenGeometry& g) {
  IndicatorPlacement placement;
  if (isNotched(g)) {
    placement = notchedTop(size, g);
  } else {
    placement = {Rect(g.visible.midX() - size.width / 2, g.visible.maxY() - size.height - kMargin, size.width,
                      size.height),
                 "external-below-menu"};
  }
  Rect& f = placement.frame;
  // The left margin is applied last, so it wins when the pill is too wide for the screen.
  // Vertically only the visible bottom is enforced, because a pill in a wing may lie above the
  // visible frame.
  f.origin.x = std::max(g.screen.minX() + kMargin, std::min(g.screen.maxX() - size.width - kMargin, f.origin.x));
  f.origin.y = std::max(g.visible.minY(), f.origin.y);
  return placement;
}

Rect clampIndicatorFrame(const Rect& frame, const Rect& visible) {
  return Rect(clampAxis(frame.minX(), frame.width(), visible.minX(), visible.maxX()),
              clampAxis(frame.minY(), frame.height(), visible.minY(), visible.maxY()), frame.width(),
              frame.height());
}

IndicatorPlacement indicatorFrame(const IndicatorPosition& position, Size size, const IndicatorScreenGeometry& g) {
  const Rect& v = g.visible;
  switch (position.kind()) {
    case IndicatorPosition::Kind::custom: {
      // The fractions give the centre, so the pill keeps its middle when its size changes. In a
      // visible frame of 1000 by 800 at the origin, (0.5, 0.25) is the centre (500, 200), and a
      // pill of 100 by 26 starts at (450, 187).
      Point centre{v.minX() + position.x() * v.width(), v.minY() + position.y() * v.height()};
      Rect f(std::round(centre.x - size.width / 2), std::round(centre.y - size.height / 2), size.width, size.height);
      return {clampIndicatorFrame(f, v), "custom"};
    }
    case IndicatorPosition::Kind::bottom: {
      Rect f(std::round(v.midX() - size.width / 2), v.minY() + IndicatorPosition::bottomMargin, size.width,
             size.height);
      // A visible frame starting more than 8 pt above the screen's bottom is reported as standing
      // above a dock; the frame itself is the same either way.
      return {clampIndicatorFrame(f, v), v.minY() - g.screen.minY() > 8 ? "bottom-above-dock" : "bottom-screen-edge"};
    }
    case IndicatorPosition::Kind::top: break;
  }
  return indicatorPlacement(size, g);
}

IndicatorPosition indicatorPositionForDrop(Point centre, Size size, const IndicatorScreenGeometry& g) {
  for (const IndicatorPosition& candidate : {IndicatorPosition::top(), IndicatorPosition::bottom()}) {
    // Distance is measured between centres, limit included: 20 across and 19 down is about 27.6
    // and snaps.
    if (distance(centreOf(indicatorFrame(candidate, size, g).frame), centre) <= IndicatorPosition::snapDistance) {
      return candidate;
    }
  }
  const Rect& v = g.visible;
  // Guards the divisions below against an empty visible frame.
  if (v.width() <= 0 || v.height() <= 0) return IndicatorPosition::top();
  Rect dropped(centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height);
  // Clamping first stores a place the pill can really take. With a width of 100 in a span of 0 to
  // 1000, a drop centred at x = 2 is moved to 56 and stored as 0.056.
  Rect clamped = clampIndicatorFrame(dropped, v);
  return IndicatorPosition::custom(fraction((clamped.midX() - v.minX()) / v.width()),
                                   fraction((clamped.midY() - v.minY()) / v.height()));
}

}  // namespace tavrin
