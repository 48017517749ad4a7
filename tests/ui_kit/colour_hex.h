// hex(): a theme colour's components in the light appearance, for comparing
// against the design's hex values.
#pragma once

#include <cstdint>

#include "platform/ui/color.h"

namespace tavrin {

inline platform::RGBA hex(std::uint32_t v, double alpha = 1) {
  return platform::Color::hex(v, alpha).components(platform::Appearance::aqua());
}

}  // namespace tavrin
