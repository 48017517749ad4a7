// Bitmap: a pixel image at a backing scale (pixels per point) over a Cairo
// ARGB32 image surface. Pixels are stored premultiplied as Cairo keeps them;
// `pixel` and `rgba` hand them out straight (not premultiplied) RGBA.
// A bitmap starts fully transparent (but for an uncleared one).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "platform/ui/geometry.h"

namespace tavrin::platform {

struct Pixel {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

class Bitmap {
 public:
  Bitmap() : Bitmap(0, 0, 1.0) {}
  // Size in pixels; scale = pixels per point (>= 1 recommended).
  Bitmap(int pixelWidth, int pixelHeight, double scale = 1.0);
  // A bitmap covering `points` at `scale` (pixel size rounded up).
  static Bitmap forPoints(Size points, double scale);
  // The same, its pixels left as they come (not cleared): only for a drawing
  // that paints every pixel opaquely.
  static Bitmap forPointsUncleared(Size points, double scale);
  // From straight RGBA bytes, row by row, 4 bytes per pixel.
  static Bitmap fromRGBA(int pixelWidth, int pixelHeight, const std::vector<std::uint8_t>& rgba, double scale = 1.0);

  Bitmap(const Bitmap& other);
  Bitmap& operator=(const Bitmap& other);
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;
  ~Bitmap();

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  double scale() const { return scale_; }
  Size pointSize() const { return Size{width_ / scale_, height_ / scale_}; }
  bool isEmpty() const { return width_ <= 0 || height_ <= 0; }

  // Pixel at pixel coordinates (origin top-left); transparent when outside.
  Pixel pixel(int x, int y) const;
  // Pixel under a point (origin top-left, y down), at the bitmap's scale.
  Pixel pixelAtPoint(Point p) const;
  std::vector<std::uint8_t> rgba() const;

  cairo_surface_t* surface() const { return surface_; }

 private:
  enum class Clearing { cleared, uncleared };
  Bitmap(int pixelWidth, int pixelHeight, double scale, Clearing clearing);

  int width_ = 0;
  int height_ = 0;
  double scale_ = 1.0;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace tavrin::platform
