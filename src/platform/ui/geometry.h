// Points, sizes, rectangles and edge insets in points (doubles), with the
// platform's conventions: a rectangle is an origin and a size; in a flipped
// view y grows downwards, otherwise upwards.
#pragma once

#include <algorithm>
#include <cmath>

namespace tavrin::platform {

// Plain value types for layout and drawing, compared exactly, coordinate by coordinate. A
// rectangle stores just its origin and size and works out edges and centre on request, so nothing
// has to be kept in step. Sizes are not normalised: a negative width or height can occur and
// counts as empty, which the union and the overlap test rely on.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}

  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

  // Half-open: the min edges belong to the rectangle and the max edges do not, so a point on the
  // border shared by two adjacent rectangles hits one of them.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

  // Too large an inset gives a negative size: width 10 with dx 6 becomes -2, which isEmpty()
  // reports.
  Rect insetBy(double dx, double dy) const {
    return Rect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
  }
  Rect offsetBy(double dx, double dy) const {
    return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
  }
  Rect intersection(const Rect& o) const {
    double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    // Rectangles that merely touch share no area and give the zero rectangle at the origin, not
    // one at the place of contact.
    if (x1 <= x0 || y1 <= y0) return Rect();
    return Rect(x0, y0, x1 - x0, y1 - y0);
  }
  bool intersects(const Rect& o) const { return !intersection(o).isEmpty(); }
  // An empty operand is ignored whatever its origin, so a default Rect can start a running union
  // without pulling it towards (0, 0).
  Rect unionWith(const Rect& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
    double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
  }

  friend bool operator==(const Rect&, const Rect&) = default;
};

// The top inset moves the minY edge, which is the upper one in a flipped view.
inline Rect insetRect(const Rect& r, const EdgeInsets& in) {
  return Rect(r.origin.x + in.left, r.origin.y + in.top, r.size.width - in.left - in.right,
              r.size.height - in.top - in.bottom);
}

}  // namespace tavrin::platform
