// GraphicsContext: drawing over a Cairo image surface, in points. The backing
// scale of the bitmap is applied once, so callers always work in points. The
// context starts flipped (origin top-left, y down); view rendering sets the
// flag for views that are not flipped so text and images stay upright.
// Colours are resolved against the context's appearance when used.
// Path: a recorded outline (rectangles, rounded rectangles, ovals, lines,
// cubic curves) with its own line width, cap and join for stroking.
#pragma once

#include <cairo.h>

#include <optional>
#include <vector>

#include "platform/ui/appearance.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

namespace tavrin::platform {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class FillRule { nonZero, evenOdd };
// sourceOver is normal painting; sourceAtop paints only where something is
// already drawn (used to recolour a shape); copy replaces; clear erases.
enum class CompositeOp { sourceOver, sourceAtop, sourceIn, destinationOut, copy, clear };

class Path {
 public:
  Path() = default;
  static Path rect(const Rect& r);
  static Path roundedRect(const Rect& r, double radiusX, double radiusY);
  static Path roundedRect(const Rect& r, double radius) { return roundedRect(r, radius, radius); }
  static Path oval(const Rect& r);

  Path& moveTo(Point p);
  Path& lineTo(Point p);
  Path& curveTo(Point end, Point control1, Point control2);
  // Arc around `center` from startDegrees to endDegrees (positive = towards +y).
  Path& arc(Point center, double radius, double startDegrees, double endDegrees, bool clockwise = false);
  Path& close();
  Path& addRect(const Rect& r);
  Path& addRoundedRect(const Rect& r, double radiusX, double radiusY);
  Path& addOval(const Rect& r);
  Path& addPath(const Path& other);

  bool isEmpty() const { return elements_.empty(); }
  // Moves, lines, curves, arcs and closes, one each.
  std::size_t elementCount() const { return elements_.size(); }
  Rect bounds() const;  // of the points (control points included)

  double lineWidth = 1.0;
  LineCap lineCap = LineCap::butt;
  LineJoin lineJoin = LineJoin::miter;
  FillRule fillRule = FillRule::nonZero;

  // Replays the outline onto a Cairo context (replacing its current path).
  void apply(cairo_t* cr) const;

 private:
  enum class Op { move, line, curve, arc, arcNegative, close };
  struct Element {
    Op op;
    double v[6];
  };
  std::vector<Element> elements_;
};

// A colour gradient: stops at locations 0...1, in sRGB.
struct GradientStop {
  double location = 0;
  Color color;
};

class Gradient {
 public:
  // Nothing when there are fewer than two stops.
  static std::optional<Gradient> make(std::vector<GradientStop> stops);
  // Evenly spaced colours; nothing when fewer than two.
  static std::optional<Gradient> make(const std::vector<Color>& colors);
  const std::vector<GradientStop>& stops() const { return stops_; }

 private:
  explicit Gradient(std::vector<GradientStop> stops) : stops_(std::move(stops)) {}
  std::vector<GradientStop> stops_;
};

class GraphicsContext {
 public:
  // Draws into `bitmap` (which must outlive the context), points scaled by
  // the bitmap's scale. The appearance defaults to the current one.
  explicit GraphicsContext(Bitmap& bitmap);
  GraphicsContext(Bitmap& bitmap, const Appearance& appearance);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  const Appearance& appearance() const { return appearance_; }
  void setAppearance(const Appearance& appearance) { appearance_ = appearance; }
  double backingScale() const { return scale_; }
  bool isFlipped() const { return state_.flipped; }
  void setFlipped(bool flipped) { state_.flipped = flipped; }
  // Switches to unflipped coordinates over the whole bitmap: origin at its
  // bottom-left corner, y growing upwards (how unflipped views and
  // painters see a fresh bitmap).
  void useUnflippedCoordinates();

  // Graphics state: transform, clip, alpha, compositing, flipped flag.
  void save();
  void restore();
  void translate(double dx, double dy);
  void scale(double sx, double sy);
  void rotate(double degrees);
  // Multiplies every later drawing's alpha (nested values multiply).
  void setAlpha(double alpha);
  double alpha() const { return state_.alpha; }
  void setCompositing(CompositeOp op);

  void clip(const Path& path);
  void clipToRect(const Rect& r) { clip(Path::rect(r)); }

  void fill(const Path& path, const Color& color);
  void fillRect(const Rect& r, const Color& color) { fill(Path::rect(r), color); }
  void stroke(const Path& path, const Color& color);
  void stroke(const Path& path, const Color& color, double lineWidth);
  // Fills the whole current clip.
  void paint(const Color& color);

  // Linear gradient from `start` (location 0) to `end` (location 1), within
  // the current clip (and within `path` when given).
  void drawLinearGradient(const Gradient& g, Point start, Point end);
  void fillLinearGradient(const Path& path, const Gradient& g, Point start, Point end);
  // Gradient across `r` along `angleDegrees` in user space (0: towards +x,
  // 90: towards +y); the first stop lies at the side the angle points from.
  void drawLinearGradient(const Gradient& g, const Rect& r, double angleDegrees);
  void fillLinearGradient(const Path& path, const Gradient& g, double angleDegrees);
  // Radial gradient between two circles.
  void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                          double endRadius);

  // Everything drawn between begin and end is composited as one image with
  // the alpha and compositing in effect at begin.
  void beginTransparencyLayer();
  void endTransparencyLayer();

  // Draws a bitmap scaled into `r` (kept upright when the context is not flipped).
  void drawBitmap(const Bitmap& bitmap, const Rect& r);

  // For platform code drawing with Cairo or Pango directly.
  cairo_t* cairo() const { return cr_; }
  // Applies `color` (resolved, times the context alpha) as the Cairo source.
  void setSource(const Color& color);

 private:
  struct State {
    double alpha = 1.0;
    CompositeOp op = CompositeOp::sourceOver;
    bool flipped = true;
  };
  void applyOperator();

  cairo_t* cr_ = nullptr;
  double scale_ = 1.0;
  double pointHeight_ = 0;
  Appearance appearance_;
  State state_;
  std::vector<State> saved_;
  std::vector<State> layers_;
};

}  // namespace tavrin::platform
