// PNG writing and reading through Cairo. The bytes depend only on the
// pixels, so the same bitmap always gives the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/bitmap.h"

namespace tavrin::platform {

std::vector<std::uint8_t> pngBytes(const Bitmap& bitmap);
// Writes atomically (temporary file beside, then rename); false on failure.
bool writePNG(const Bitmap& bitmap, const std::string& path);
// Nothing when the data is not a PNG image.
std::optional<Bitmap> readPNG(const std::vector<std::uint8_t>& bytes, double scale = 1.0);
std::optional<Bitmap> readPNGFile(const std::string& path, double scale = 1.0);

}  // namespace tavrin::platform
