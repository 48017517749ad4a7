/*
 * Wraps the charconv functions, which ignore the process locale, and turns their error codes into
 * an empty text or nothing.
 */
#include "media/decimal_text.h"

#include <array>
#include <cctype>
#include <charconv>

namespace tavrin {

std::string DecimalText::format(double value) {
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc()) return {};
  return std::string(buffer.data(), end);
}

std::optional<double> DecimalText::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const unsigned char first = static_cast<unsigned char>(text.front());
  if (first == '\0' || std::isspace(first)) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "1.5x" parses without an error but stops early, while "1e999" is
  // consumed but out of range.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tavrin
