/*
 * Records outlines as lists of elements and draws them, along with gradients and bitmaps, through
 * a cairo context. A path stays independent of cairo until it is replayed for a fill, stroke or
 * clip, and so takes the transform in force at that moment. Alpha and the flipped flag are unknown
 * to cairo, so the context keeps its own state beside cairo's, and the two must be saved and
 * restored together. Colours are resolved against the appearance and multiplied by the current
 * alpha as each drawing call runs. Transparency layers redirect drawing into a cairo group, which
 * is painted back as one image.
 */
#include "platform/ui/graphics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin::platform {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Control-point distance of a cubic Bézier quarter circle.
constexpr double kKappa = 0.5522847498307936;

double radians(double degrees) { return degrees * kPi / 180.0; }

// IN is one of cairo's unbounded operators: it also clears what lies outside the drawn shape, as
// far as the clip reaches. The return after the switch covers values outside the enumeration.
cairo_operator_t cairoOperator(CompositeOp op) {
  switch (op) {
    case CompositeOp::sourceOver: return CAIRO_OPERATOR_OVER;
    case CompositeOp::sourceAtop: return CAIRO_OPERATOR_ATOP;
    case CompositeOp::sourceIn: return CAIRO_OPERATOR_IN;
    case CompositeOp::destinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case CompositeOp::copy: return CAIRO_OPERATOR_SOURCE;
    case CompositeOp::clear: return CAIRO_OPERATOR_CLEAR;
  }
  return CAIRO_OPERATOR_OVER;
}

}  // namespace

// ---- Path ----

Path Path::rect(const Rect& r) { return Path().addRect(r); }

Path Path::roundedRect(const Rect& r, double radiusX, double radiusY) {
  return Path().addRoundedRect(r, radiusX, radiusY);
}

Path Path::oval(const Rect& r) { return Path().addOval(r); }

Path& Path::moveTo(Point p) {
  elements_.push_back({Op::move, {p.x, p.y, 0, 0, 0, 0}});
  return *this;
}

Path& Path::lineTo(Point p) {
  elements_.push_back({Op::line, {p.x, p.y, 0, 0, 0, 0}});
  return *this;
}

// The end point comes first in the call but is stored last, the order in which cairo_curve_to
// takes its arguments.
Path& Path::curveTo(Point end, Point c1, Point c2) {
  elements_.push_back({Op::curve, {c1.x, c1.y, c2.x, c2.y, end.x, end.y}});
  return *this;
}

// Angles are turned into radians here, so replay passes them on unchanged. When the path already
// has a current point, cairo joins it to the start of the arc with a straight line; a moveTo to
// the arc's start avoids a stray segment.
Path& Path::arc(Point center, double radius, double startDegrees, double endDegrees, bool clockwise) {
  elements_.push_back(
      {clockwise ? Op::arcNegative : Op::arc, {center.x, center.y, radius, radians(startDegrees), radians(endDegrees), 0}});
  return *this;
}

Path& Path::close() {
  elements_.push_back({Op::close, {0, 0, 0, 0, 0, 0}});
  return *this;
}

// For positive sizes, rectangles, rounded rectangles and ovals all run the same way round, from +x
// towards +y. One nested in another therefore stays filled under the nonZero rule; cutting a hole
// takes evenOdd.
Path& Path::addRect(const Rect& r) {
  moveTo({r.minX(), r.minY()});
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  return close();
}

// Each radius is limited to half its side: a 40 by 20 rectangle with radii of 15 gets rx 15 and ry
// 10. The inner max keeps the upper limit from falling below zero for a negative size, which
// std::clamp does not allow. If either radius ends up zero, the corners are square.
Path& Path::addRoundedRect(const Rect& r, double rx, double ry) {
  rx = std::clamp(rx, 0.0, std::max(0.0, r.width() / 2));
  ry = std::clamp(ry, 0.0, std::max(0.0, r.height() / 2));
  if (rx <= 0 || ry <= 0) return addRect(r);
  double kx = rx * kKappa, ky = ry * kKappa;
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  moveTo({x0 + rx, y0});
  lineTo({x1 - rx, y0});
  curveTo({x1, y0 + ry}, {x1 - rx + kx, y0}, {x1, y0 + ry - ky});
  lineTo({x1, y1 - ry});
  curveTo({x1 - rx, y1}, {x1, y1 - ry + ky}, {x1 - rx + kx, y1});
  lineTo({x0 + rx, y1});
  curveTo({x0, y1 - ry}, {x0 + rx - kx, y1}, {x0, y1 - ry + ky});
  lineTo({x0, y0 + ry});
  curveTo({x0 + rx, y0}, {x0, y0 + ry - ky}, {x0 + rx - kx, y0});
  return close();
}

// Four quarter curves, starting at the max-x point. Their control points stay on the edges of the
// rectangle, so bounds() of an oval gives back that rectangle, up to rounding.
Path& Path::addOval(const Rect& r) {
  double rx = r.width() / 2, ry = r.height() / 2;
  double cx = r.midX(), cy = r.midY();
  double kx = rx * kKappa, ky = ry * kKappa;
  moveTo({cx + rx, cy});
  curveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
  curveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
  curveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
  curveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
  return close();
}

// Copies the outline alone; line width, cap, join and fill rule stay those of this path.
Path& Path::addPath(const Path& other) {
  elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
  return *this;
}

// A box around the recorded points, which can be larger than the visible shape: control points may
// lie off the curve, and an arc counts as its full circle.
Rect Path::bounds() const {
  double x0 = std::numeric_limits<double>::max(), y0 = x0;
  double x1 = std::numeric_limits<double>::lowest(), y1 = x1;
  auto add = [&](double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  };
  for (const Element& e : elements_) {
    switch (e.op) {
      case Op::move:
      case Op::line: add(e.v[0], e.v[1]); break;
      case Op::curve:
        add(e.v[0], e.v[1]);
        add(e.v[2], e.v[3]);
        add(e.v[4], e.v[5]);
        break;
      case Op::arc:
      case Op::arcNegative:
        add(e.v[0] - e.v[2], e.v[1] - e.v[2]);
        add(e.v[0] + e.v[2], e.v[1] + e.v[2]);
        break;
      case Op::close: break;
    }
  }
  // The limits start out inverted, so they are still inverted when no element added a point.
  if (x1 < x0) return Rect();
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

// The fill rule is set here because cairo keeps it in its graphics state, where it governs both
// cairo_fill and cairo_clip.
void Path::apply(cairo_t* cr) const {
  cairo_new_path(cr);
  for (const Element& e : elements_) {
    switch (e.op) {
      case Op::move: cairo_move_to(cr, e.v[0], e.v[1]); break;
      case Op::line: cairo_line_to(cr, e.v[0], e.v[1]); break;
      case Op::curve: cairo_curve_to(cr, e.v[0], e.v[1], e.v[2], e.v[3], e.v[4], e.v[5]); break;
      case Op::arc: cairo_arc(cr, e.v[0], e.v[1], e.v[2], e.v[3], e.v[4]); break;
      case Op::arcNegative: cairo_arc_negative(cr, e.v[0], e.v[1], e.v[2], e.v[3], e.v[4]); break;
      case Op::close: cairo_close_path(cr); break;
    }
  }
  cairo_set_fill_rule(cr, fillRule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

// ---- Gradient ----

std::optional<Gradient> Gradient::make(std::vector<GradientStop> stops) {
  if (stops.size() < 2) return std::nullopt;
  // A stable sort keeps stops at the same location in the caller's order, which decides the side
  // each colour takes at a hard edge.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.location < b.location; });
  return Gradient(std::move(stops));
}

std::optional<Gradient> Gradient::make(const std::vector<Color>& colors) {
  if (colors.size() < 2) return std::nullopt;
  std::vector<GradientStop> stops;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    // Three colours land at 0, 0.5 and 1. The size check above also keeps the divisor from being
    // zero.
    stops.push_back({static_cast<double>(i) / static_cast<double>(colors.size() - 1), colors[i]});
  }
  return Gradient(std::move(stops));
}

// ---- GraphicsContext ----

GraphicsContext::GraphicsContext(Bitmap& bitmap) : GraphicsContext(bitmap, Appearance::current()) {}

GraphicsContext::GraphicsContext(Bitmap& bitmap, const Appearance& appearance)
    : cr_(cairo_create(bitmap.surface())),
      scale_(bitmap.scale()),
      pointHeight_(bitmap.pointSize().height),
      appearance_(appearance) {
  // With a scale of 2, a line one point wide covers two pixels.
  cairo_scale(cr_, scale_, scale_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
}

// Layers left open are composited first, since their content would otherwise never reach the
// bitmap. The flush completes pending drawing before the surface's pixels are read directly.
GraphicsContext::~GraphicsContext() {
  while (!layers_.empty()) endTransparencyLayer();
  cairo_surface_flush(cairo_get_target(cr_));
  cairo_destroy(cr_);
}

// Replaces the whole transform, dropping earlier translations, scales and rotations. A point at y
// maps to pointHeight_ - y from the top: with height 100 and scale 2, y = 10 lands 90 points, or
// 180 pixels, down.
void GraphicsContext::useUnflippedCoordinates() {
  cairo_identity_matrix(cr_);
  cairo_scale(cr_, scale_, scale_);
  cairo_translate(cr_, 0, pointHeight_);
  cairo_scale(cr_, 1, -1);
  state_.flipped = false;
}

// Pushes cairo's state and our own together; restore() pops both, so the two stacks keep the same
// depth.
void GraphicsContext::save() {
  cairo_save(cr_);
  saved_.push_back(state_);
}

void GraphicsContext::restore() {
  if (saved_.empty()) return;  // unbalanced restore: ignore rather than corrupt
  cairo_restore(cr_);
  state_ = saved_.back();
  saved_.pop_back();
  applyOperator();
}

void GraphicsContext::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }
void GraphicsContext::scale(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void GraphicsContext::rotate(double degrees) { cairo_rotate(cr_, radians(degrees)); }

void GraphicsContext::setAlpha(double alpha) { state_.alpha = std::clamp(alpha, 0.0, 1.0); }

void GraphicsContext::setCompositing(CompositeOp op) {
  state_.op = op;
  applyOperator();
}

void GraphicsContext::applyOperator() { cairo_set_operator(cr_, cairoOperator(state_.op)); }

// Cairo intersects the new clip with the current one, so clips can only shrink. Getting a larger
// one back takes a restore() to a state saved earlier.
void GraphicsContext::clip(const Path& path) {
  path.apply(cr_);
  cairo_clip(cr_);
}

// The two alphas multiply: a colour at 0.5 under a context alpha of 0.5 is drawn at 0.25.
void GraphicsContext::setSource(const Color& color) {
  RGBA c = color.components(appearance_);
  cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha * state_.alpha);
}

void GraphicsContext::fill(const Path& path, const Color& color) {
  setSource(color);
  path.apply(cr_);
  cairo_fill(cr_);
}

void GraphicsContext::stroke(const Path& path, const Color& color) { stroke(path, color, path.lineWidth); }

// Cap and join come from the path, while its own line width is ignored in favour of the argument.
// Cairo applies the width in user space, so a scale in force also scales the line.
void GraphicsContext::stroke(const Path& path, const Color& color, double lineWidth) {
  setSource(color);
  path.apply(cr_);
  cairo_set_line_width(cr_, lineWidth);
  cairo_set_line_cap(cr_, path.lineCap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                          : path.lineCap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                            : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr_, path.lineJoin == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                           : path.lineJoin == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                              : CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr_);
}

void GraphicsContext::paint(const Color& color) {
  setSource(color);
  cairo_paint(cr_);
}

namespace {

// The context alpha goes into every stop because cairo_paint takes no alpha of its own.
void addStops(cairo_pattern_t* pattern, const Gradient& g, const Appearance& appearance, double alpha) {
  for (const GradientStop& s : g.stops()) {
    RGBA c = s.color.components(appearance);
    cairo_pattern_add_color_stop_rgba(pattern, s.location, c.red, c.green, c.blue, c.alpha * alpha);
  }
}

}  // namespace

void GraphicsContext::drawLinearGradient(const Gradient& g, Point start, Point end) {
  cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  addStops(pattern, g, appearance_, state_.alpha);
  // Padding extends the end colours beyond both points, so the whole clip is covered and not just
  // the band between them.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_set_source(cr_, pattern);
  cairo_paint(cr_);
  // The context holds its own reference to the pattern while it is the source; this drops ours.
  cairo_pattern_destroy(pattern);
}

// The save and restore pair confines the clip to this call.
void GraphicsContext::fillLinearGradient(const Path& path, const Gradient& g, Point start, Point end) {
  save();
  clip(path);
  drawLinearGradient(g, start, end);
  restore();
}

void GraphicsContext::drawLinearGradient(const Gradient& g, const Rect& r, double angleDegrees) {
  double dx = std::cos(radians(angleDegrees)), dy = std::sin(radians(angleDegrees));
  // Half the extent of the rectangle along the direction: the gradient
  // spans the whole rectangle whatever the angle.
  double half = (std::abs(dx) * r.width() + std::abs(dy) * r.height()) / 2;
  Point c{r.midX(), r.midY()};
  save();
  clipToRect(r);
  // For a 100 by 50 rectangle at 45 degrees, half is about 53 and the ends lie 37.5 points from
  // the centre in both x and y. The two opposite corners then get exactly the first and last
  // colours.
  drawLinearGradient(g, {c.x - dx * half, c.y - dy * half}, {c.x + dx * half, c.y + dy * half});
  restore();
}

void GraphicsContext::fillLinearGradient(const Path& path, const Gradient& g, double angleDegrees) {
  save();
  clip(path);
  // The gradient spans the path's bounds, control points included, so on a path with bulging
  // curves the end colours may fall outside the visible shape.
  drawLinearGradient(g, path.bounds(), angleDegrees);
  restore();
}

// The extend mode stays at cairo's default for gradients, which pads with the end colours.
void GraphicsContext::drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                                         double endRadius) {
  cairo_pattern_t* pattern =
      cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius);
  addStops(pattern, g, appearance_, state_.alpha);
  cairo_set_source(cr_, pattern);
  cairo_paint(cr_);
  cairo_pattern_destroy(pattern);
}

// Alpha and operator are reset so the content is not faded twice, once when drawn and again when
// composited. Two overlapping opaque shapes in a layer at 0.5 thus show an even 0.5, without a
// denser overlap. The flipped flag carries over. A save() made inside the layer needs its
// restore() before the layer ends.
void GraphicsContext::beginTransparencyLayer() {
  layers_.push_back(state_);
  cairo_push_group(cr_);
  state_.alpha = 1.0;
  state_.op = CompositeOp::sourceOver;
  applyOperator();
}

void GraphicsContext::endTransparencyLayer() {
  if (layers_.empty()) return;
  // Popping comes first: it sends drawing back to the parent target and makes the group the
  // source. The alpha and operator from begin then apply to the single paint below.
  cairo_pop_group_to_source(cr_);
  state_ = layers_.back();
  layers_.pop_back();
  applyOperator();
  cairo_paint_with_alpha(cr_, state_.alpha);
}

void GraphicsContext::drawBitmap(const Bitmap& bitmap, const Rect& r) {
  // An empty target would give a zero scale, a matrix cairo rejects by putting the context into a
  // lasting error state.
  if (bitmap.isEmpty() || r.isEmpty()) return;
  cairo_save(cr_);
  // Moves the origin to the corner where the image's first row belongs, which is maxY when y grows
  // upwards; the negative y scale then runs the rows downwards. After scaling, one unit is one
  // bitmap pixel: 200 pixels across 100 points gives a factor of 0.5.
  cairo_translate(cr_, r.minX(), state_.flipped ? r.minY() : r.maxY());
  cairo_scale(cr_, r.width() / bitmap.pixelWidth(), (state_.flipped ? 1 : -1) * r.height() / bitmap.pixelHeight());
  cairo_set_source_surface(cr_, bitmap.surface(), 0, 0);
  // The filter belongs to the source pattern, so it has to be set after the source.
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_rectangle(cr_, 0, 0, bitmap.pixelWidth(), bitmap.pixelHeight());
  // Clipping and painting stand in for a fill because cairo_fill takes no alpha.
  cairo_clip(cr_);
  cairo_paint_with_alpha(cr_, state_.alpha);
  cairo_restore(cr_);
}

}  // namespace tavrin::platform
