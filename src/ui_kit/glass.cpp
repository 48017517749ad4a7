/*
 * Paints rounded glass as layers of fill, clipped gradient and rim stroke in the caller's graphics
 * context. Both painters clip to the body path only around their gradients and restore the state
 * before stroking, so the clip does not leak into later drawing. Whatever belongs at the visual
 * top is placed through the flipped flag.
 */
#include "ui_kit/glass.h"

#include <algorithm>

#include "ui_kit/theme.h"

namespace tavrin {

using platform::Gradient;
using platform::GraphicsContext;
using platform::Path;
using platform::Rect;

namespace {

// The angle that puts a gradient's first colour at the visual top.
double topDownAngle(bool flipped) { return flipped ? 90 : -90; }

// A strip of `height` along the visual top edge of `rect`.
Rect topStrip(const Rect& rect, double height, bool flipped) {
  // For a rect from y 0 to 40 and height 16, the strip starts at 0 when flipped and at 24
  // otherwise.
  return Rect(rect.minX(), flipped ? rect.minY() : rect.maxY() - height, rect.width(), height);
}

Path rimPath(const Rect& rect, double radius) {
  // A 1-point stroke straddles its path, so the half-point inset keeps it inside the rect; the
  // radius shrinks equally to stay concentric with the body.
  Path rim = Path::roundedRect(rect.insetBy(0.5, 0.5), std::max(0.0, radius - 0.5));
  rim.lineWidth = 1;
  return rim;
}

}  // namespace

void drawGlass(GraphicsContext& context, const Rect& rect, double radius, bool flipped) {
  Path body = Path::roundedRect(rect, radius);
  context.fill(body, SettingsTheme::glassFill());
  context.save();
  context.clip(body);
  // Capped at the rect's height, so the fade still ends inside a low box.
  double shine = std::min(16.0, rect.height());
  if (auto gradient = Gradient::make({SettingsTheme::glassShine(), SettingsTheme::glassShine().withAlpha(0)})) {
    context.drawLinearGradient(*gradient, topStrip(rect, shine, flipped), topDownAngle(flipped));
  }
  context.restore();
  context.stroke(rimPath(rect, radius), SettingsTheme::glassEdge());
}

void drawLimeGlass(GraphicsContext& context, const Rect& rect, double radius, bool flipped) {
  Path body = Path::roundedRect(rect, radius);
  context.save();
  context.clip(body);
  if (auto gradient = Gradient::make({{0.0, SettingsTheme::limeTop()},
                                      {0.5, SettingsTheme::brand()},
                                      {1.0, SettingsTheme::limeBottom()}})) {
    context.drawLinearGradient(*gradient, rect, topDownAngle(flipped));
  }
  double sheen = rect.height() * 0.45;
  if (auto gradient = Gradient::make({Color::white().withAlpha(0.32), Color::white().withAlpha(0)})) {
    context.drawLinearGradient(*gradient, topStrip(rect, sheen, flipped), topDownAngle(flipped));
  }
  context.restore();
  Path rim = rimPath(rect, radius);
  context.stroke(rim, SettingsTheme::limeRim().withAlpha(0.7));
  context.save();
  // Clips to the visual top half, so the white stroke brightens only the upper rim.
  context.clipToRect(Rect(rect.minX(), flipped ? rect.minY() : rect.midY(), rect.width(), rect.height() * 0.5));
  context.stroke(rim, Color::white().withAlpha(0.55));
  context.restore();
}

void GlassBox::draw(GraphicsContext& context) { drawGlass(context, bounds(), radius_, isFlipped()); }

}  // namespace tavrin
