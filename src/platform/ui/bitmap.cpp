/*
 * Wraps a Cairo image surface and converts between its premultiplied 32-bit pixels and straight
 * RGBA bytes. Each bitmap holds one surface reference, which the destructor releases; copying
 * makes a new surface, moving hands the existing one over. Cairo may hold back drawing, so the
 * bytes are read or written directly only after a flush, and a write is followed by marking the
 * surface dirty. Rows are found through the stride, not through the width.
 */
#include "platform/ui/bitmap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tavrin::platform {
namespace {

// Adding half the divisor rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. Alpha
// 0 would divide by zero and holds no colour to recover; the cap covers a stored channel larger
// than its alpha.
std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  if (alpha == 0) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

// Low alpha loses precision: at alpha 1 a channel of 100 becomes 0, and one of 200 becomes 1,
// which reads back as 255.
std::uint32_t premultiply(std::uint32_t channel, std::uint32_t alpha) { return (channel * alpha + 127) / 255; }

}  // namespace

Bitmap::Bitmap(int pixelWidth, int pixelHeight, double scale) : Bitmap(pixelWidth, pixelHeight, scale, Clearing::cleared) {}

Bitmap::Bitmap(int pixelWidth, int pixelHeight, double scale, Clearing clearing)
    : width_(std::max(0, pixelWidth)), height_(std::max(0, pixelHeight)), scale_(scale > 0 ? scale : 1.0) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width_);
  // malloc leaves the memory unfilled, whereas a surface Cairo allocates itself starts cleared.
  // Cairo reports an unusable width as a negative stride. An empty size, such a stride or a failed
  // allocation leaves null here and leads to the cleared surface below.
  void* pixels = clearing == Clearing::uncleared && width_ > 0 && height_ > 0 && stride > 0
                     ? std::malloc(static_cast<std::size_t>(stride) * height_)
                     : nullptr;
  if (pixels == nullptr) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    return;
  }
  surface_ = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width_,
                                                 height_, stride);
  static cairo_user_data_key_t ownedPixels;
  // Ties the pixels to the surface: Cairo calls std::free on them when the surface is destroyed.
  // If that cannot be registered, nobody else would free them, so it is done here and a cleared
  // surface takes over. The key is static because Cairo identifies the data by the key's address.
  if (cairo_surface_set_user_data(surface_, &ownedPixels, pixels, std::free) != CAIRO_STATUS_SUCCESS) {
    std::free(pixels);
    cairo_surface_destroy(surface_);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  }
}

namespace {

// Tolerate float noise so 100.0000001 points at 2x stays 200 pixels.
int pixelsFor(double points, double scale) { return static_cast<int>(std::ceil(std::max(0.0, points) * scale - 1e-6)); }

}  // namespace

Bitmap Bitmap::forPoints(Size points, double scale) {
  // The constructor corrects the scale too, but the pixel size is computed before it runs: a scale
  // of 0 would give no pixels at all.
  if (scale <= 0) scale = 1.0;
  // 10.3 points at 1.5 are 15.45 pixels, rounded up to 16, so pointSize() may be slightly larger
  // than what was asked for.
  return Bitmap(pixelsFor(points.width, scale), pixelsFor(points.height, scale), scale);
}

Bitmap Bitmap::forPointsUncleared(Size points, double scale) {
  if (scale <= 0) scale = 1.0;
  return Bitmap(pixelsFor(points.width, scale), pixelsFor(points.height, scale), scale, Clearing::uncleared);
}

Bitmap Bitmap::fromRGBA(int pixelWidth, int pixelHeight, const std::vector<std::uint8_t>& rgba, double scale) {
  Bitmap bitmap(pixelWidth, pixelHeight, scale);
  // With too few bytes the bitmap stays transparent instead of reading past the end; surplus bytes
  // are ignored.
  if (rgba.size() < static_cast<std::size_t>(bitmap.width_) * bitmap.height_ * 4) return bitmap;
  cairo_surface_flush(bitmap.surface_);
  unsigned char* data = cairo_image_surface_get_data(bitmap.surface_);
  int stride = cairo_image_surface_get_stride(bitmap.surface_);
  for (int y = 0; y < bitmap.height_; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < bitmap.width_; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * bitmap.width_ + x) * 4];
      std::uint32_t a = p[3];
      // ARGB32 is a 32-bit word in native byte order with alpha on top, so shifting works on
      // little- and big-endian machines alike.
      row[x] = (a << 24) | (premultiply(p[0], a) << 16) | (premultiply(p[1], a) << 8) | premultiply(p[2], a);
    }
  }
  cairo_surface_mark_dirty(bitmap.surface_);
  return bitmap;
}

Bitmap::Bitmap(const Bitmap& other) : Bitmap(other.width_, other.height_, other.scale_) {
  cairo_surface_flush(other.surface_);
  cairo_surface_flush(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  // One block copy is right only when both strides agree. Otherwise, or when the bitmap is empty,
  // the new surface stays as it was created.
  if (width_ > 0 && height_ > 0 && stride == cairo_image_surface_get_stride(other.surface_)) {
    std::memcpy(cairo_image_surface_get_data(surface_), cairo_image_surface_get_data(other.surface_),
                static_cast<std::size_t>(stride) * height_);
  }
  cairo_surface_mark_dirty(surface_);
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
  // Copies first, then swaps through the move assignment; the temporary takes the old surface with
  // it and releases it.
  if (this != &other) *this = Bitmap(other);
  return *this;
}

Bitmap::Bitmap(Bitmap&& other) noexcept
    : width_(other.width_), height_(other.height_), scale_(other.scale_), surface_(other.surface_) {
  // The source gets an empty surface of its own, so its destructor and its accessors still have
  // one to work with.
  other.surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
  other.width_ = other.height_ = 0;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  if (this == &other) return *this;
  // The old surface passes to the source and lives until that is destroyed or assigned again.
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(scale_, other.scale_);
  std::swap(surface_, other.surface_);
  return *this;
}

Bitmap::~Bitmap() {
  if (surface_) cairo_surface_destroy(surface_);
}

Pixel Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  std::uint32_t v = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x];
  std::uint32_t a = v >> 24;
  return Pixel{unpremultiply((v >> 16) & 0xFF, a), unpremultiply((v >> 8) & 0xFF, a), unpremultiply(v & 0xFF, a),
               static_cast<std::uint8_t>(a)};
}

Pixel Bitmap::pixelAtPoint(Point p) const {
  // At scale 2, x 3.7 falls in pixel 7. Rounding down matters left of the origin: -0.3 becomes
  // pixel -1, which is outside, where a plain cast would give pixel 0.
  return pixel(static_cast<int>(std::floor(p.x * scale_)), static_cast<int>(std::floor(p.y * scale_)));
}

std::vector<std::uint8_t> Bitmap::rgba() const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width_) * height_ * 4);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      Pixel p = pixel(x, y);
      std::uint8_t* o = &out[(static_cast<std::size_t>(y) * width_ + x) * 4];
      o[0] = p.r;
      o[1] = p.g;
      o[2] = p.b;
      o[3] = p.a;
    }
  }
  return out;
}

}  // namespace tavrin::platform
