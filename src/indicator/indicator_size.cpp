/*
 * Maps the presets to their texts, scale and size, and reads a text back by searching rawValue(),
 * so the stored spelling is written in one place. In the switches compact leaves through the final
 * return, which also serves a value outside the enum.
 */
#include "indicator/indicator_size.h"

#include <cmath>

namespace tavrin {

std::string_view rawValue(IndicatorSize size) {
  switch (size) {
    case IndicatorSize::comfort: return "comfort";
    case IndicatorSize::expanded: return "expanded";
    case IndicatorSize::compact: break;
  }
  return "compact";
}

std::string_view title(IndicatorSize size) {
  switch (size) {
    case IndicatorSize::comfort: return "Medium";
    case IndicatorSize::expanded: return "Large";
    case IndicatorSize::compact: break;
  }
  return "Small";
}

double scale(IndicatorSize size) {
  switch (size) {
    case IndicatorSize::comfort: return 1.2;
    case IndicatorSize::expanded: return 1.45;
    case IndicatorSize::compact: break;
  }
  return 1.0;
}

platform::Size dimensions(IndicatorSize size) {
  // The widths are 96 × scale() already rounded, 115.2 to 115 and 139.2 to 139, so they must
  // change together with it.
  double width = 96;
  if (size == IndicatorSize::comfort) width = 115;
  if (size == IndicatorSize::expanded) width = 139;
  return {width, std::round(26 * scale(size))};
}

std::optional<IndicatorSize> indicatorSizeFromRaw(std::string_view raw) {
  for (IndicatorSize size : kAllIndicatorSizes) {
    if (rawValue(size) == raw) return size;
  }
  return std::nullopt;
}

IndicatorSize indicatorSizeFromStored(const std::optional<std::string>& stored) {
  if (!stored) return IndicatorSize::compact;
  return indicatorSizeFromRaw(*stored).value_or(IndicatorSize::compact);
}

}  // namespace tavrin
