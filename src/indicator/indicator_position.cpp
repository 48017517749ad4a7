/*
 * Translates a position to and from its preference text and tests whether a pointer movement
 * counts as a drag. Reading goes from fromStored through numbersOf to readNumber, and each failure
 * ends in top(), so callers have no error to handle.
 */
#include "indicator/indicator_position.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tavrin {
namespace {

constexpr std::string_view kCustomPrefix = "custom:";

// The whole piece must read as a number; the C locale keeps the point.
std::optional<double> readNumber(std::string_view piece) {
  double value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // Trailing characters make the piece unreadable, so "0.5x" is refused and not read as 0.5.
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

std::vector<double> numbersOf(std::string_view rest) {
  std::vector<double> numbers;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t comma = rest.find(',', start);
    if (comma == std::string_view::npos) comma = rest.size();
    std::string_view piece = rest.substr(start, comma - start);
    // Empty or unreadable pieces are skipped, so "0.2,,0.8" still yields two numbers, while
    // "0.2,x" yields one and is turned down by the count in fromStored.
    if (!piece.empty()) {
      if (auto number = readNumber(piece)) numbers.push_back(*number);
    }
    start = comma + 1;
  }
  return numbers;
}

}  // namespace

IndicatorPosition IndicatorPosition::fromStored(const std::optional<std::string>& stored) {
  if (!stored) return top();
  if (*stored == "bottom") return bottom();
  std::string_view text = *stored;
  if (!text.starts_with(kCustomPrefix)) return top();
  std::vector<double> numbers = numbersOf(text.substr(kCustomPrefix.size()));
  // from_chars accepts "nan" and "inf", so they are refused here; the clamp would pass NaN on.
  // Finite values out of range are kept and clamped: "custom:1.2,0.5" becomes (1, 0.5).
  if (numbers.size() != 2 || !std::isfinite(numbers[0]) || !std::isfinite(numbers[1])) return top();
  return custom(std::clamp(numbers[0], 0.0, 1.0), std::clamp(numbers[1], 0.0, 1.0));
}

std::string IndicatorPosition::stored() const {
  if (kind_ == Kind::top) return "top";
  if (kind_ == Kind::bottom) return "bottom";
  char buffer[96];
  // Four decimals are kept, so 0.123456 is stored as 0.1235 and the position read back may not
  // compare equal to the one saved.
  std::snprintf(buffer, sizeof buffer, "custom:%.4f,%.4f", x_, y_);
  return buffer;
}

std::string_view IndicatorPosition::choice() const {
  switch (kind_) {
    case Kind::custom: return "custom";
    case Kind::bottom: return "bottom";
    case Kind::top: break;
  }
  return "top";
}

// Measures the straight-line distance, threshold included: (3, 3) is about 4.24 and counts, (2, 3)
// is about 3.6 and does not.
bool IndicatorPosition::isDrag(double dx, double dy) { return std::sqrt(dx * dx + dy * dy) >= dragThreshold; }

}  // namespace tavrin
