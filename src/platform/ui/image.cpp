/*
 * Represents a picture as a shared drawing callback plus a size in points. Bitmaps, PNG data,
 * symbols and tinted images each become a callback passed to drawing(). The main draw() maps the
 * target rectangle onto a y-down space of the image's own size before it runs the callback, and
 * rasterize() takes the same path into a new bitmap. Copies share the callback and can differ in
 * size, template flag and symbol name.
 */
#include "platform/ui/image.h"

#include "platform/ui/graphics.h"
#include "platform/ui/png.h"
#include "platform/ui/symbols.h"

namespace tavrin::platform {

Image Image::drawing(Size size, Drawer drawer, bool isTemplate) {
  return Image(size, std::make_shared<const Drawer>(std::move(drawer)), isTemplate);
}

Image Image::fromBitmap(const Bitmap& bitmap, std::optional<Size> size) {
  // The callback can outlive the caller's bitmap, so it owns a copy, which copies of the image
  // then share.
  auto shared = std::make_shared<const Bitmap>(bitmap);
  Size points = size ? *size : bitmap.pointSize();
  return drawing(points, [shared](GraphicsContext& context, const Rect& rect) { context.drawBitmap(*shared, rect); });
}

std::optional<Image> Image::fromPNGFile(const std::string& path) {
  auto bitmap = readPNGFile(path);
  if (!bitmap) return std::nullopt;
  return fromBitmap(*bitmap);
}

std::optional<Image> Image::fromPNGData(const std::vector<std::uint8_t>& bytes) {
  auto bitmap = readPNG(bytes);
  if (!bitmap) return std::nullopt;
  return fromBitmap(*bitmap);
}

std::optional<Image> Image::symbol(const std::string& name, double pointSize, FontWeight weight) {
  const SymbolDrawing* def = findSymbol(name);
  // A zero or negative point size yields nothing too, even for a known name.
  if (!def || pointSize <= 0) return std::nullopt;
  Size size = symbolSize(*def, pointSize);
  double lineWidth = symbolLineWidth(pointSize, weight);
  // The callback keeps a bare pointer, so the symbol's definition must outlive the image. The line
  // width is fixed here, and a later withSize() does not recompute it.
  Image image = drawing(
      size, [def, lineWidth](GraphicsContext& context, const Rect& rect) { def->draw(context, rect, lineWidth); }, true);
  image.symbolName_ = name;
  return image;
}

bool Image::hasSymbol(const std::string& name) { return findSymbol(name) != nullptr; }

std::vector<std::string> Image::symbolNames() { return allSymbolNames(); }

Image Image::withSize(Size size) const {
  Image copy = *this;
  copy.size_ = size;
  return copy;
}

Image Image::asTemplate(bool isTemplate) const {
  Image copy = *this;
  copy.template_ = isTemplate;
  return copy;
}

Image Image::tinted(const Color& color) const {
  Image base = *this;
  Image out = drawing(size_, [base, color](GraphicsContext& context, const Rect& rect) {
    // Recolour only the image's own pixels: draw it alone, then paint atop.
    // The clip keeps the offscreen group as small as the image.
    context.save();
    context.clipToRect(rect);
    context.beginTransparencyLayer();
    base.draw(context, rect);
    // Source-atop keeps the alpha already in the layer: a half-covered edge pixel stays half
    // covered. Without the layer, the fill would also colour whatever lay behind the image.
    context.setCompositing(CompositeOp::sourceAtop);
    context.fillRect(rect, color);
    context.endTransparencyLayer();
    context.restore();
  });
  out.symbolName_ = symbolName_;
  return out;
}

void Image::draw(GraphicsContext& context, const Rect& rect, double alpha) const {
  // The size test also protects the divisions below from zero.
  if (!drawer_ || rect.isEmpty() || size_.width <= 0 || size_.height <= 0) return;
  context.save();
  if (context.isFlipped()) {
    context.translate(rect.minX(), rect.minY());
  } else {
    // In a y-up context the visual top is maxY. With a rectangle from y 10 to 30 and an image 40
    // high, local 0 lands on 30 and local 40 on 30 - 40 * 0.5 = 10.
    context.translate(rect.minX(), rect.maxY());
    context.scale(1, -1);
  }
  context.setFlipped(true);
  context.scale(rect.width() / size_.width, rect.height() / size_.height);
  bool layered = alpha < 1.0;
  if (layered) {
    context.clipToRect(Rect(0, 0, size_.width, size_.height));
    // Alpha multiplies with the context's own: 0.5 inside 0.5 gives 0.25.
    context.setAlpha(context.alpha() * alpha);
    context.beginTransparencyLayer();
  }
  (*drawer_)(context, Rect(0, 0, size_.width, size_.height));
  if (layered) context.endTransparencyLayer();
  context.restore();
}

Bitmap Image::rasterize(double scale, const Appearance& appearance) const {
  Bitmap bitmap = Bitmap::forPoints(size_, scale);
  GraphicsContext context(bitmap, appearance);
  draw(context, Rect(0, 0, size_.width, size_.height));
  return bitmap;
}

}  // namespace tavrin::platform
