/*
 * Converts bitmaps to PNG bytes and back through Cairo's stream functions, with callbacks that
 * append to or read from a byte vector. The file functions add disk access on top of the in-memory
 * ones. Failure shows as an empty vector, false or an empty optional.
 */
#include "platform/ui/png.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavrin::platform {
namespace {

// Cairo hands over the data in pieces, so each call adds to the vector passed as closure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// A read position over bytes it does not own; the vector must outlive it.
struct Reader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<Reader*>(closure);
  // A read is all or nothing: at position 8 of 10 bytes, a request for 4 fails. As at never passes
  // the size, the subtraction cannot wrap.
  if (reader->bytes->size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes->data() + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::vector<std::uint8_t> pngBytes(const Bitmap& bitmap) {
  std::vector<std::uint8_t> out;
  if (bitmap.isEmpty()) return out;
  // Finishes pending drawing so that the pixels are up to date before they are encoded.
  cairo_surface_flush(bitmap.surface());
  // A failed write may leave part of an image behind; clearing it makes empty mean failure.
  if (cairo_surface_write_to_png_stream(bitmap.surface(), appendBytes, &out) != CAIRO_STATUS_SUCCESS) out.clear();
  return out;
}

bool writePNG(const Bitmap& bitmap, const std::string& path) {
  std::vector<std::uint8_t> bytes = pngBytes(bitmap);
  if (bytes.empty()) return false;
  // Lies in the same directory as the target, so the rename replaces the old file without copying
  // between file systems.
  std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  // The stream's scope has ended, so the file is closed before it is renamed.
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) std::remove(temporary.c_str());
  return !ec;
}

std::optional<Bitmap> readPNG(const std::vector<std::uint8_t>& bytes, double scale) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length is checked first, so the comparison stays inside the data.
  if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0) return std::nullopt;
  Reader reader{&bytes};
  cairo_surface_t* loaded = cairo_image_surface_create_from_png_stream(readBytes, &reader);
  // Cairo reports failure through the surface's status, not a null pointer, and even an error
  // surface is released.
  if (cairo_surface_status(loaded) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(loaded);
    return std::nullopt;
  }
  Bitmap bitmap(cairo_image_surface_get_width(loaded), cairo_image_surface_get_height(loaded), scale);
  cairo_t* cr = cairo_create(bitmap.surface());
  cairo_set_source_surface(cr, loaded, 0, 0);
  // SOURCE replaces the target pixels, alpha included, instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(loaded);
  cairo_surface_flush(bitmap.surface());
  return bitmap;
}

std::optional<Bitmap> readPNGFile(const std::string& path, double scale) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // Reads the whole file; an empty or short one then fails the signature check.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return readPNG(bytes, scale);
}

}  // namespace tavrin::platform
