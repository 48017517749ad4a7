#include "platform/ui/render.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/control.h"
#include "platform/ui/png.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"

namespace tavrin::platform {
namespace {

// Whether the view's subviews (and content) are cut to its bounds: masking
// layers, and clip views, which show only the visible part of a document.
bool clipsContent(const View& view) {
  if (view.wantsLayer() && view.layerStyle().masksToBounds) return true;
  return dynamic_cast<const ClipView*>(&view) != nullptr;
}

double layerRadius(const View& view) {
  const LayerStyle& layer = view.layerStyle();
  Rect b = view.bounds();
  return std::clamp(layer.cornerRadius, 0.0, std::min(b.width(), b.height()) / 2);
}

Path boundsPath(const View& view) {
  Rect local(Point{0, 0}, view.bounds().size);
  local = local.offsetBy(view.bounds().origin.x, view.bounds().origin.y);
  double radius = layerRadius(view);
  return radius > 0 ? Path::roundedRect(local, radius) : Path::rect(local);
}

void drawBorder(const View& view, GraphicsContext& context) {
  const LayerStyle& layer = view.layerStyle();
  if (!layer.borderColor || layer.borderWidth <= 0) return;
  // A layer border lies inside the bounds.
  Rect b = view.bounds();
  double w = std::min(layer.borderWidth, std::min(b.width(), b.height()) / 2);
  if (w <= 0) return;
  Rect inner = b.insetBy(w / 2, w / 2);
  double radius = std::max(0.0, layerRadius(view) - w / 2);
  Path path = radius > 0 ? Path::roundedRect(inner, radius) : Path::rect(inner);
  context.stroke(path, *layer.borderColor, w);
}

void drawSubtree(View& view, GraphicsContext& context);

// Moves from the parent's bounds coordinates into the child's.
void enterChild(const View& parent, const View& child, GraphicsContext& context) {
  const Rect& f = child.frame();
  if (parent.isFlipped() != child.isFlipped()) {
    context.translate(f.minX(), f.minY() + f.height());
    context.scale(1, -1);
  } else {
    context.translate(f.minX(), f.minY());
  }
  Point origin = child.bounds().origin;
  context.translate(-origin.x, -origin.y);
}

void drawContent(View& view, GraphicsContext& context) {
  bool layered = view.wantsLayer();
  if (layered && view.layerStyle().backgroundColor) context.fill(boundsPath(view), *view.layerStyle().backgroundColor);
  if (clipsContent(view)) context.clip(boundsPath(view));
  context.save();
  view.draw(context);
  context.restore();
  for (const ViewPtr& child : view.subviews()) {
    if (!child || child->isHidden()) continue;
    context.save();
    enterChild(view, *child, context);
    context.setFlipped(child->isFlipped());
    drawSubtree(*child, context);
    context.restore();
  }
  if (layered) drawBorder(view, context);
}

void drawSubtree(View& view, GraphicsContext& context) {
  if (view.isHidden()) return;
  Appearance appearance = view.effectiveAppearance();
  AppearanceScope scope(appearance);
  Appearance outer = context.appearance();
  context.setAppearance(appearance);
  if (view.wantsUpdateLayer()) view.updateLayer();
  double opacity = std::clamp(view.alphaValue() * (view.wantsLayer() ? view.layerStyle().opacity : 1.0), 0.0, 1.0);
  if (opacity > 0) {
    context.save();
    bool grouped = opacity < 1.0;
    if (grouped) {
      context.setAlpha(context.alpha() * opacity);
      context.beginTransparencyLayer();
    }
    drawContent(view, context);
    if (grouped) context.endTransparencyLayer();
    context.restore();
  }
  view.setNeedsDisplay(false);
  context.setAppearance(outer);
}

// The ring lies outside the mask: a band as wide as the ring, drawn over
// the views around the control, cut only by the scroll views it sits in.
void drawFocusRing(View& root, GraphicsContext& context) {
  Window* window = root.window();
  Control* focused = window ? window->focusRingControl() : nullptr;
  if (!focused || focused == &root || !focused->isDescendantOf(&root)) return;
  std::vector<View*> chain;
  for (View* v = focused; v != &root; v = v->superview()) chain.push_back(v);
  std::reverse(chain.begin(), chain.end());
  context.save();
  View* parent = &root;
  for (View* child : chain) {
    if (dynamic_cast<const ClipView*>(parent)) context.clip(boundsPath(*parent));
    enterChild(*parent, *child, context);
    context.setFlipped(child->isFlipped());
    parent = child;
  }
  AppearanceScope scope(focused->effectiveAppearance());
  context.setAppearance(focused->effectiveAppearance());
  Path mask = focused->focusRingMask();
  Path outside = Path::rect(mask.bounds().insetBy(-2 * kFocusRingWidth, -2 * kFocusRingWidth));
  outside.addPath(mask);
  outside.fillRule = FillRule::evenOdd;
  context.clip(outside);
  mask.lineJoin = LineJoin::round;
  context.stroke(mask, ControlPalette::keyboardFocusIndicator(), 2 * kFocusRingWidth);
  context.restore();
}

// Puts an appearance on the root for one render, then puts the old one back.
class RootAppearance {
 public:
  RootAppearance(View& root, const std::optional<Appearance>& appearance) : root_(root), saved_(root.appearance()) {
    if (appearance && root.effectiveAppearance() != *appearance) {
      root.setAppearance(*appearance);
      changed_ = true;
    }
  }
  ~RootAppearance() {
    if (changed_) root_.setAppearance(saved_);
  }
  RootAppearance(const RootAppearance&) = delete;
  RootAppearance& operator=(const RootAppearance&) = delete;

 private:
  View& root_;
  std::optional<Appearance> saved_;
  bool changed_ = false;
};

}  // namespace

void drawViewHierarchy(View& view, GraphicsContext& context) {
  context.save();
  if (context.isFlipped() != view.isFlipped()) {
    context.translate(0, view.frame().height());
    context.scale(1, -1);
  }
  Point origin = view.bounds().origin;
  context.translate(-origin.x, -origin.y);
  bool wasFlipped = context.isFlipped();
  context.setFlipped(view.isFlipped());
  drawSubtree(view, context);
  drawFocusRing(view, context);
  context.setFlipped(wasFlipped);
  context.restore();
}

Rect focusRingRect(const Window& window) {
  Control* focused = window.focusRingControl();
  if (!focused) return Rect();
  const Rect mask = focused->convertRectTo(focused->focusRingMask().bounds(), nullptr);
  return mask.insetBy(-kFocusRingWidth - 1, -kFocusRingWidth - 1);
}

namespace {

// Whether drawing `view` paints every pixel of its bitmap opaquely, so the
// bitmap need not be cleared first: an opaque view drawn whole, unfaded, over
// whole pixels (a partly covered edge pixel would blend with what was there).
bool paintsEveryPixel(const View& view, double scale) {
  if (view.isHidden() || !view.drawsOpaqueBounds() || view.alphaValue() < 1.0) return false;
  if (view.wantsLayer() && view.layerStyle().opacity < 1.0) return false;
  if (view.bounds().size != view.frame().size) return false;
  auto whole = [scale](double points) { return std::abs(points * scale - std::round(points * scale)) < 1e-6; };
  return whole(view.frame().width()) && whole(view.frame().height());
}

}  // namespace

Bitmap renderView(View& view, double scale, std::optional<Appearance> appearance) {
  RootAppearance rootAppearance(view, appearance);
  // The window's 8 MB bitmap at 2x is all painted over by its background:
  // clearing it first is wasted.
  Bitmap bitmap = paintsEveryPixel(view, scale) ? Bitmap::forPointsUncleared(view.frame().size, scale)
                                                : Bitmap::forPoints(view.frame().size, scale);
  GraphicsContext context(bitmap, view.effectiveAppearance());
  drawViewHierarchy(view, context);
  return bitmap;
}

std::vector<std::uint8_t> renderViewPNG(View& view, double scale, std::optional<Appearance> appearance) {
  return pngBytes(renderView(view, scale, std::move(appearance)));
}

bool writeViewPNG(View& view, const std::string& path, double scale, std::optional<Appearance> appearance) {
  return writePNG(renderView(view, scale, std::move(appearance)), path);
}

}  // namespace tavrin::platform
