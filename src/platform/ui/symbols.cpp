/*
 * Draws small black icons from strokes and fills and looks them up by name in a fixed table. A
 * caller gets an entry from findSymbol, a box from symbolSize and a stroke width from
 * symbolLineWidth, then passes the rectangle and the width to the entry's draw function. The
 * drawings place their points in fractions of the box through Grid, often after insetting it by
 * half a line width so that the strokes stay inside. Since y grows downward, arc angles turn
 * clockwise on screen: 90 is the bottom and 270 the top.
 */
#include "platform/ui/symbols.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/ui/graphics.h"

namespace tavrin::platform {
namespace {

constexpr double kPi = 3.14159265358979323846;
const Color kInk = Color::black();

// Maps unit coordinates (0...1 across the box) into the drawing rectangle.
struct Grid {
  Rect r;
  Point at(double u, double v) const { return {r.minX() + u * r.width(), r.minY() + v * r.height()}; }
  Rect box(double u0, double v0, double u1, double v1) const {
    Point a = at(u0, v0), b = at(u1, v1);
    return Rect(a.x, a.y, b.x - a.x, b.y - a.y);
  }
  double w(double u) const { return u * r.width(); }
  double h(double v) const { return v * r.height(); }
};

Path strokePath(double lineWidth) {
  Path p;
  p.lineWidth = lineWidth;
  p.lineCap = LineCap::round;
  p.lineJoin = LineJoin::round;
  return p;
}

// Joins all points into one path, so the corners between segments get round joins; separate
// strokes need separate calls, as in drawXmark.
void strokeLines(GraphicsContext& c, double lw, std::initializer_list<Point> points) {
  Path p = strokePath(lw);
  bool first = true;
  for (Point pt : points) {
    if (first) p.moveTo(pt); else p.lineTo(pt);
    first = false;
  }
  c.stroke(p, kInk);
}

// Takes the path by value because it overwrites the line settings; the caller's path keeps its
// own.
void strokeShape(GraphicsContext& c, Path shape, double lw) {
  shape.lineWidth = lw;
  shape.lineCap = LineCap::round;
  shape.lineJoin = LineJoin::round;
  c.stroke(shape, kInk);
}

// Everything drawn inside is cut out of what `body` fills.
template <typename Cut>
void fillWithCutout(GraphicsContext& c, const Path& body, Cut cut) {
  c.save();
  c.clipToRect(body.bounds());  // keeps the offscreen group small
  // The layer confines the erasing to the body just filled. Without it, destinationOut would also
  // remove whatever was already drawn beneath the symbol.
  c.beginTransparencyLayer();
  c.fill(body, kInk);
  // From here on only the opacity of the ink counts: opaque black erases the body instead of
  // painting it.
  c.setCompositing(CompositeOp::destinationOut);
  cut();
  c.endTransparencyLayer();
  c.restore();
}

// The three points are fractions of the box, not coordinates. The inset leaves room for the round
// caps: with a 10 wide box and a line width of 1, the points span 0.5 to 9.5 and the ink 0 to 10.
void chevron(GraphicsContext& c, const Rect& r, double lw, Point a, Point b, Point d) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  strokeLines(c, lw, {g.at(a.x, a.y), g.at(b.x, b.y), g.at(d.x, d.y)});
}

void drawChevronDown(GraphicsContext& c, const Rect& r, double lw) { chevron(c, r, lw, {0, 0}, {0.5, 1}, {1, 0}); }
void drawChevronUp(GraphicsContext& c, const Rect& r, double lw) { chevron(c, r, lw, {0, 1}, {0.5, 0}, {1, 1}); }
void drawChevronRight(GraphicsContext& c, const Rect& r, double lw) { chevron(c, r, lw, {0, 0}, {1, 0.5}, {0, 1}); }

void drawCheckmark(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  strokeLines(c, lw, {g.at(0, 0.55), g.at(0.36, 1), g.at(1, 0)});
}

void drawXmark(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  strokeLines(c, lw, {g.at(0, 0), g.at(1, 1)});
  strokeLines(c, lw, {g.at(1, 0), g.at(0, 1)});
}

void drawLock(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r};
  c.fill(Path::roundedRect(g.box(0.04, 0.44, 0.96, 1.0), g.w(0.16)), kInk);
  double radius = g.w(0.28);
  // The legs stand at 0.5 minus and plus the radius of 0.28, so they meet the ends of the arc
  // without a step. They end at 0.46, just below the body's top at 0.44, which hides their caps.
  Point left = g.at(0.22, 0.46), right = g.at(0.78, 0.46);
  Path shackle = strokePath(lw * 1.1);
  shackle.moveTo(left).lineTo({left.x, r.minY() + radius + lw / 2});
  // Runs from 180 through 270 to 360, that is over the top from the left leg to the right one.
  shackle.arc({g.at(0.5, 0).x, r.minY() + radius + lw / 2}, radius, 180, 360);
  shackle.lineTo(right);
  c.stroke(shackle, kInk);
}

void drawInfoCircle(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r};
  strokeShape(c, Path::oval(r.insetBy(lw / 2, lw / 2)), lw);
  // The dot's size follows the line width, not the box, so it keeps its proportion to the stem at
  // every weight.
  c.fill(Path::oval(Rect(g.at(0.5, 0.3).x - lw * 0.7, g.at(0.5, 0.3).y - lw * 0.7, lw * 1.4, lw * 1.4)), kInk);
  strokeLines(c, lw, {g.at(0.42, 0.46), g.at(0.51, 0.46), g.at(0.51, 0.74)});
  strokeLines(c, lw, {g.at(0.41, 0.74), g.at(0.6, 0.74)});
}

// Four curves start at the bottom tip, go up the left side, over both lobes and down the right
// side, mirrored about 0.5. The first argument of curveTo is the end point, followed by the two
// control points. The controls at -0.06 lie above the box, but the curve itself only rises to
// about 0.03.
Path heartPath(const Rect& r) {
  Grid g{r};
  Path p;
  p.moveTo(g.at(0.5, 1.0));
  p.curveTo(g.at(0.0, 0.3), g.at(0.28, 0.82), g.at(0.0, 0.58));
  p.curveTo(g.at(0.5, 0.16), g.at(0.0, 0.0), g.at(0.38, -0.06));
  p.curveTo(g.at(1.0, 0.3), g.at(0.62, -0.06), g.at(1.0, 0.0));
  p.curveTo(g.at(0.5, 1.0), g.at(1.0, 0.58), g.at(0.72, 0.82));
  return p.close();
}

// Being filled, it ignores the line width; the outline below insets by a further half line so that
// its stroke fits.
void drawHeartFill(GraphicsContext& c, const Rect& r, double) { c.fill(heartPath(r.insetBy(0, r.height() * 0.04)), kInk); }
void drawHeart(GraphicsContext& c, const Rect& r, double lw) { strokeShape(c, heartPath(r.insetBy(lw / 2, lw / 2 + r.height() * 0.04)), lw); }

void drawGearshape(GraphicsContext& c, const Rect& r, double lw) {
  Point center{r.midX(), r.midY()};
  // Uses the shorter side, so the gear stays round in a box that is not square.
  double outer = std::min(r.width(), r.height()) / 2 - lw / 2;
  double inner = outer * 0.78;
  constexpr int kTeeth = 8;
  Path gear;
  for (int i = 0; i < kTeeth * 4; ++i) {
    // Each tooth: rise, top, fall, valley.
    double angle = (i - 0.5) * 2 * kPi / (kTeeth * 4);
    // Four points per tooth make 32 steps of 11.25 degrees. The half-step shift puts points 0 and
    // 1 at -5.625 and +5.625 degrees, both on the outer radius, so a flat tooth is centred on the
    // right; points 2 and 3 form the valley at 16.875 and 28.125.
    double radius = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
    Point p{center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
    if (i == 0) gear.moveTo(p); else gear.lineTo(p);
  }
  gear.close();
  strokeShape(c, gear, lw);
  double hole = outer * 0.34;
  strokeShape(c, Path::oval(Rect(center.x - hole, center.y - hole, hole * 2, hole * 2)), lw);
}

void drawTriangleFill(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r};
  Path body;
  body.moveTo(g.at(0.5, 0.02)).lineTo(g.at(0.98, 0.96)).lineTo(g.at(0.02, 0.96)).close();
  body.lineJoin = LineJoin::round;
  // The bar and the dot of the exclamation mark become holes, so the background shows through
  // them.
  fillWithCutout(c, body, [&] {
    Path bar = strokePath(lw * 1.2);
    bar.moveTo(g.at(0.5, 0.38)).lineTo(g.at(0.5, 0.64));
    c.stroke(bar, kInk);
    double d = lw * 1.4;
    Point dot = g.at(0.5, 0.8);
    c.fill(Path::oval(Rect(dot.x - d / 2, dot.y - d / 2, d, d)), kInk);
  });
}

void drawCheckmarkCircleFill(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r};
  fillWithCutout(c, Path::oval(r), [&] {
    strokeLines(c, lw * 1.2, {g.at(0.3, 0.52), g.at(0.45, 0.67), g.at(0.71, 0.36)});
  });
}

void drawDocOnDoc(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  double radius = g.w(0.14);
  // The back sheet shows only along its top and left edges.
  Path back = strokePath(lw);
  back.moveTo(g.at(0.0, 0.66)).lineTo(g.at(0.0, 0.12));
  back.curveTo(g.at(0.12, 0.0), g.at(0.0, 0.05), g.at(0.05, 0.0));
  back.lineTo(g.at(0.62, 0.0));
  c.stroke(back, kInk);
  // The front sheet starts at 0.26 across and 0.24 down and is only outlined, so it would not
  // cover a back sheet drawn whole; that is why the back path stops at 0.66 and 0.62.
  strokeShape(c, Path::roundedRect(g.box(0.26, 0.24, 1.0, 1.0), radius), lw);
}

void drawSquareAndPencil(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  Path frame = strokePath(lw);
  frame.moveTo(g.at(0.5, 0.12)).lineTo(g.at(0.14, 0.12));
  frame.curveTo(g.at(0.0, 0.26), g.at(0.05, 0.12), g.at(0.0, 0.17));
  frame.lineTo(g.at(0.0, 0.86));
  frame.curveTo(g.at(0.14, 1.0), g.at(0.0, 0.95), g.at(0.05, 1.0));
  frame.lineTo(g.at(0.74, 1.0));
  frame.curveTo(g.at(0.88, 0.86), g.at(0.83, 1.0), g.at(0.88, 0.95));
  // The frame stays open from here to its start at the top, leaving the upper right corner free
  // for the pencil.
  frame.lineTo(g.at(0.88, 0.5));
  c.stroke(frame, kInk);
  strokeLines(c, lw * 1.3, {g.at(0.38, 0.62), g.at(0.92, 0.08)});
  c.fill(Path().moveTo(g.at(0.3, 0.7)).lineTo(g.at(0.34, 0.56)).lineTo(g.at(0.44, 0.66)).close(), kInk);
}

void drawMic(GraphicsContext& c, const Rect& r, double lw, bool filled) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  // The radius of 0.26 is half the capsule's width of 0.52, which makes both ends full half
  // circles.
  Path capsule = Path::roundedRect(g.box(0.24, 0.0, 0.76, 0.62), g.w(0.26));
  if (filled) c.fill(capsule, kInk); else strokeShape(c, capsule, lw);
  Path cup = strokePath(lw);
  cup.moveTo(g.at(0.0, 0.44));
  cup.curveTo(g.at(0.5, 0.82), g.at(0.0, 0.66), g.at(0.22, 0.82));
  cup.curveTo(g.at(1.0, 0.44), g.at(0.78, 0.82), g.at(1.0, 0.66));
  c.stroke(cup, kInk);
  // The stand starts at 0.82, the lowest point of the cup, so the two strokes join.
  strokeLines(c, lw, {g.at(0.5, 0.82), g.at(0.5, 1.0)});
}

void drawMicOutline(GraphicsContext& c, const Rect& r, double lw) { drawMic(c, r, lw, false); }
void drawMicFill(GraphicsContext& c, const Rect& r, double lw) { drawMic(c, r, lw, true); }

void drawKeyboard(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  strokeShape(c, Path::roundedRect(g.r, g.h(0.16)), lw);
  // Keys never get thinner than the line, which keeps them visible at small sizes.
  double key = std::max(lw, g.h(0.12));
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 6; ++col) {
      // Six columns run from 0.16 to 0.16 + 5 * 0.136 = 0.84, so the side margins are equal.
      Point p = g.at(0.16 + col * 0.136, 0.26 + row * 0.22);
      c.fill(Path::rect(Rect(p.x - key / 2, p.y - key / 2, key, key)), kInk);
    }
  }
  strokeLines(c, lw, {g.at(0.3, 0.74), g.at(0.7, 0.74)});
}

void drawClockArrowCirclepath(GraphicsContext& c, const Rect& r, double lw) {
  Point center{r.midX(), r.midY()};
  double radius = std::min(r.width(), r.height()) / 2 - lw;
  Path ring = strokePath(lw);
  // Sweeps 300 degrees and leaves a gap of 60 on the left, between 140 and 200.
  ring.arc(center, radius, 200, 500);
  c.stroke(ring, kInk);
  // Arrow head at the open end of the ring (pointing clockwise).
  double a = 200 * kPi / 180;
  // Uses the same start angle as the ring; change both together or the head leaves the ring. At
  // 200 degrees the point lies left of the centre and slightly above it, and the head points down
  // into the gap.
  Point tip{center.x + radius * std::cos(a), center.y + radius * std::sin(a)};
  double s = lw * 2.2;
  c.fill(Path().moveTo({tip.x - s, tip.y - s * 0.2}).lineTo({tip.x + s, tip.y - s * 0.2}).lineTo({tip.x, tip.y + s * 1.1}).close(),
         kInk);
  strokeLines(c, lw, {{center.x, center.y - radius * 0.55}, center, {center.x + radius * 0.4, center.y + radius * 0.3}});
}

void drawSquareStack3dUp(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  Path top;
  top.moveTo(g.at(0.5, 0.0)).lineTo(g.at(1.0, 0.22)).lineTo(g.at(0.5, 0.44)).lineTo(g.at(0.0, 0.22)).close();
  strokeShape(c, top, lw);
  // The lower layers show only their front edges, as if the sheet above hid the rest.
  strokeLines(c, lw, {g.at(0.0, 0.48), g.at(0.5, 0.7), g.at(1.0, 0.48)});
  strokeLines(c, lw, {g.at(0.0, 0.74), g.at(0.5, 0.96), g.at(1.0, 0.74)});
}

void drawBook(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  // One continuous line: from the top of the spine round the left page to its foot, up round the
  // right page, and last down the spine itself.
  Path pages = strokePath(lw);
  pages.moveTo(g.at(0.5, 0.14));
  pages.curveTo(g.at(0.0, 0.06), g.at(0.36, 0.02), g.at(0.16, 0.0));
  pages.lineTo(g.at(0.0, 0.88));
  pages.curveTo(g.at(0.5, 1.0), g.at(0.18, 0.86), g.at(0.36, 0.9));
  pages.curveTo(g.at(1.0, 0.88), g.at(0.64, 0.9), g.at(0.82, 0.86));
  pages.lineTo(g.at(1.0, 0.06));
  pages.curveTo(g.at(0.5, 0.14), g.at(0.84, 0.0), g.at(0.64, 0.02));
  pages.lineTo(g.at(0.5, 1.0));
  c.stroke(pages, kInk);
}

void drawCpu(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  strokeShape(c, Path::roundedRect(g.box(0.16, 0.16, 0.84, 0.84), g.w(0.1)), lw);
  c.fill(Path::roundedRect(g.box(0.34, 0.34, 0.66, 0.66), g.w(0.04)), kInk);
  // Each position gives one pin on all four sides, twelve in total; a pin runs between the box
  // edge and the chip's outline at 0.16 or 0.84.
  for (double t : {0.32, 0.5, 0.68}) {
    strokeLines(c, lw * 0.8, {g.at(t, 0.0), g.at(t, 0.16)});
    strokeLines(c, lw * 0.8, {g.at(t, 0.84), g.at(t, 1.0)});
    strokeLines(c, lw * 0.8, {g.at(0.0, t), g.at(0.16, t)});
    strokeLines(c, lw * 0.8, {g.at(0.84, t), g.at(1.0, t)});
  }
}

void drawCommand(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  // An inner square whose sides run on into four loops at the corners.
  double l = std::min(g.w(0.17), g.h(0.17));
  Point a = g.at(0.5, 0.5);
  double x0 = a.x - l, x1 = a.x + l, y0 = a.y - l, y1 = a.y + l;
  Path p = strokePath(lw);
  p.moveTo({x0, y0 - l}).lineTo({x0, y1 + l});
  p.moveTo({x1, y0 - l}).lineTo({x1, y1 + l});
  p.moveTo({x0 - l, y0}).lineTo({x1 + l, y0});
  p.moveTo({x0 - l, y1}).lineTo({x1 + l, y1});
  // Each loop is three quarters of a circle, open towards the inner square, and moveTo goes to the
  // arc's own start. With a 100 by 100 grid at the origin, l is 17 and x0 and y0 are 33: this arc
  // starts at (16, 33) and ends at (33, 16), the upper end of the left bar.
  p.moveTo({x0 - l, y0}).arc({x0 - l, y0 - l}, l, 90, 360);
  p.moveTo({x1, y0 - l}).arc({x1 + l, y0 - l}, l, 180, 450);
  p.moveTo({x1 + l, y1}).arc({x1 + l, y1 + l}, l, 270, 540);
  p.moveTo({x0, y1 + l}).arc({x0 - l, y1 + l}, l, 0, 270);
  c.stroke(p, kInk);
}

void drawTextformat(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  strokeLines(c, lw, {g.at(0.0, 1.0), g.at(0.3, 0.0), g.at(0.6, 1.0)});
  // The crossbar ends on the legs: at height 0.66 they stand at 0.3 * 0.34 = 0.102 and 0.3 + 0.3 *
  // 0.66 = 0.498.
  strokeLines(c, lw, {g.at(0.1, 0.66), g.at(0.5, 0.66)});
  strokeShape(c, Path::oval(g.box(0.68, 0.42, 0.96, 1.0)), lw);
  strokeLines(c, lw, {g.at(1.0, 0.42), g.at(1.0, 1.0)});
}

void drawSliderHorizontal3(GraphicsContext& c, const Rect& r, double lw) {
  Grid g{r.insetBy(lw / 2, lw / 2)};
  const std::array<double, 3> rows{0.14, 0.5, 0.86};
  const std::array<double, 3> knobs{0.3, 0.7, 0.45};
  // One size from the height serves both directions, so knobs stay round in a wide box. The outer
  // rows leave 0.14 for a knob radius of 0.13.
  double knob = g.h(0.26);
  for (int i = 0; i < 3; ++i) {
    strokeLines(c, lw, {g.at(0.0, rows[i]), g.at(1.0, rows[i])});
    Point k = g.at(knobs[i], rows[i]);
    c.fill(Path::oval(Rect(k.x - knob / 2, k.y - knob / 2, knob, knob)), kInk);
  }
}

// Each entry holds the name, the box width and height per point of size, and the drawing. The
// array size must equal the number of entries: a spare slot would have a null name, which
// findSymbol and allSymbolNames cannot handle. Lookup is linear, so the order matters only for the
// list of names.
const std::array<SymbolDrawing, 24> kSymbols{{
    {"book", 1.15, 0.92, drawBook},
    {"checkmark", 0.95, 0.8, drawCheckmark},
    {"checkmark.circle.fill", 1.0, 1.0, drawCheckmarkCircleFill},
    {"chevron.down", 0.98, 0.58, drawChevronDown},
    {"chevron.right", 0.58, 0.98, drawChevronRight},
    {"chevron.up", 0.98, 0.58, drawChevronUp},
    {"clock.arrow.circlepath", 1.08, 1.0, drawClockArrowCirclepath},
    {"command", 1.0, 1.0, drawCommand},
    {"cpu", 1.0, 1.0, drawCpu},
    {"doc.on.doc", 0.96, 1.06, drawDocOnDoc},
    {"exclamationmark.triangle.fill", 1.1, 0.98, drawTriangleFill},
    {"gearshape", 1.02, 1.02, drawGearshape},
    {"heart", 1.05, 0.92, drawHeart},
    {"heart.fill", 1.05, 0.92, drawHeartFill},
    {"info.circle", 1.0, 1.0, drawInfoCircle},
    {"keyboard", 1.42, 0.9, drawKeyboard},
    {"lock", 0.78, 1.02, drawLock},
    {"mic", 0.7, 1.04, drawMicOutline},
    {"mic.fill", 0.7, 1.04, drawMicFill},
    {"slider.horizontal.3", 1.05, 0.9, drawSliderHorizontal3},
    {"square.and.pencil", 1.04, 1.0, drawSquareAndPencil},
    {"square.stack.3d.up", 1.0, 1.06, drawSquareStack3dUp},
    {"textformat", 1.3, 0.74, drawTextformat},
    {"xmark", 0.8, 0.8, drawXmark},
}};

}  // namespace

// Needs an exact match, including case, and returns null for an unknown name. The pointer refers
// to the static table, so the caller must not free it.
const SymbolDrawing* findSymbol(const std::string& name) {
  auto it = std::find_if(kSymbols.begin(), kSymbols.end(), [&](const SymbolDrawing& s) { return name == s.name; });
  return it == kSymbols.end() ? nullptr : &*it;
}

std::vector<std::string> allSymbolNames() {
  std::vector<std::string> out;
  for (const SymbolDrawing& s : kSymbols) out.emplace_back(s.name);
  return out;
}

Size symbolSize(const SymbolDrawing& symbol, double pointSize) {
  // Whole hundredths keep sizes free of float noise in layouts.
  auto round2 = [](double v) { return std::round(v * 100) / 100; };
  // For example, chevron.down at 12.3 points is 12.054 by 7.134 and becomes 12.05 by 7.13.
  return Size{round2(symbol.width * pointSize), round2(symbol.height * pointSize)};
}

double symbolLineWidth(double pointSize, FontWeight weight) {
  static const std::array<double, 9> factors{0.035, 0.05, 0.07, 0.088, 0.1, 0.115, 0.13, 0.15, 0.17};
  // The weight's numeric value is the index and must lie in 0...8, as nothing checks it. Index 3
  // at 13 points gives 13 * 0.088 = 1.144, which is not rounded.
  return pointSize * factors[static_cast<std::size_t>(weight)];
}

}  // namespace tavrin::platform
