// IndicatorSize: the three size presets of the floating pill. The pill's
// design drawing (26 pt high) is enlarged by the preset's scale; the stored
// form is the raw text under "indicatorSize". Plain values, any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/geometry.h"

namespace tavrin {

enum class IndicatorSize { compact, comfort, expanded };

inline constexpr std::array<IndicatorSize, 3> kAllIndicatorSizes{IndicatorSize::compact, IndicatorSize::comfort,
                                                                  IndicatorSize::expanded};

std::string_view rawValue(IndicatorSize size);
// Title in the settings pop-up.
std::string_view title(IndicatorSize size);
double scale(IndicatorSize size);
// Design width by height 26 × scale, rounded to whole points.
platform::Size dimensions(IndicatorSize size);
// Exactly one of the three raw texts (case-sensitive); nothing otherwise.
std::optional<IndicatorSize> indicatorSizeFromRaw(std::string_view raw);
// The stored preference: absent or unknown text reads as compact.
IndicatorSize indicatorSizeFromStored(const std::optional<std::string>& stored);

}  // namespace tavrin
