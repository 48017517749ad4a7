// Image: a drawing of a fixed size in points. Made from a drawing handler
// (vector, redrawn at any scale), from a bitmap or PNG file, or looked up as
// a named symbol from our own table of vector drawings. Template images
// (symbols) are drawn in black and are meant to be tinted by whoever shows
// them. Images share their content; copies are cheap. Drawing is always
// upright: a handler draws into a rectangle in y-down coordinates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/bitmap.h"
#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/geometry.h"

namespace tavrin::platform {

class GraphicsContext;

class Image {
 public:
  // Draws the image into `rect` (y down, origin at the rectangle's top-left).
  using Drawer = std::function<void(GraphicsContext&, const Rect&)>;

  static Image drawing(Size size, Drawer drawer, bool isTemplate = false);
  // A bitmap shown at `size` points (its pixel size / scale when empty).
  static Image fromBitmap(const Bitmap& bitmap, std::optional<Size> size = std::nullopt);
  // Nothing when the file is missing or not a PNG image.
  static std::optional<Image> fromPNGFile(const std::string& path);
  static std::optional<Image> fromPNGData(const std::vector<std::uint8_t>& bytes);
  // A named symbol configured at a point size and weight; nothing for a
  // name our table does not have.
  static std::optional<Image> symbol(const std::string& name, double pointSize = 13,
                                     FontWeight weight = FontWeight::regular);
  static bool hasSymbol(const std::string& name);
  static std::vector<std::string> symbolNames();

  Size size() const { return size_; }
  bool isTemplate() const { return template_; }
  // The symbol name, empty for other images.
  const std::string& symbolName() const { return symbolName_; }

  // A copy with another size (the content scales into it).
  Image withSize(Size size) const;
  Image asTemplate(bool isTemplate) const;
  // A new image that recolours this one's own pixels in `color` (source-atop),
  // the colour resolved each time it is drawn. Not a template.
  Image tinted(const Color& color) const;

  // Draws upright into `rect` in the context's coordinates.
  void draw(GraphicsContext& context, const Rect& rect, double alpha = 1.0) const;
  void draw(GraphicsContext& context, Point origin, double alpha = 1.0) const {
    draw(context, Rect(origin, size_), alpha);
  }
  // Renders at a scale (pixels per point) into a new bitmap.
  Bitmap rasterize(double scale, const Appearance& appearance = Appearance::aqua()) const;

 private:
  Image(Size size, std::shared_ptr<const Drawer> drawer, bool isTemplate)
      : size_(size), drawer_(std::move(drawer)), template_(isTemplate) {}
  Size size_;
  std::shared_ptr<const Drawer> drawer_;
  bool template_ = false;
  std::string symbolName_;
};

}  // namespace tavrin::platform
