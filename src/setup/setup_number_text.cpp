/*
 * Turns words and JSON values into numbers, giving nothing when a value cannot be represented as
 * asked. Text is cut into words and the chosen word goes through readNumber(), while JSON counts
 * go through count(), which hands floating-point values to truncated() for the range check.
 */
#include "setup/setup_number_text.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>

namespace tavrin {

namespace {

// Created on first use and kept for the life of the process. With it, "1.5" reads the same under a
// user locale whose decimal sign is a comma.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::optional<double> SetupNumberText::readNumber(std::string_view word) {
  // strtod_l would skip leading whitespace by itself, so these are refused beforehand.
  if (word.empty() || word.front() == ' ' || word.front() == '\t' || word.front() == '\n') return std::nullopt;
  // The view need not end in a null character, which strtod_l requires, hence the copy.
  const std::string text(word);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale());
  // "12%" stops at the percent sign and is refused. "inf" and "nan" are read whole, so the result
  // may not be finite.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// The views point into the caller's text and are valid only as long as it is. Only the space
// character separates words; a tab stays inside one.
std::vector<std::string_view> SetupNumberText::words(std::string_view text) {
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t blank = text.find(' ', at);
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
    if (end > at) found.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return found;
}

// With "%" as marker, "at 45 % done" is cut to "at 45 " and gives 45. A marker at the very start
// leaves no word, and the empty view is refused by readNumber().
std::optional<double> SetupNumberText::numberBefore(std::string_view text, std::string_view marker) {
  const std::size_t found = text.find(marker);
  if (found == std::string_view::npos) return std::nullopt;
  const auto parts = words(text.substr(0, found));
  return readNumber(parts.empty() ? std::string_view() : parts.back());
}

std::optional<double> SetupNumberText::number(const platform::Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// The range is tested before the cast, which would be undefined for a value that does not fit. The
// lower bound is inclusive, since -2^63 itself fits.
std::optional<std::int64_t> SetupNumberText::truncated(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double cut = std::trunc(value);
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (cut >= 9223372036854775808.0 || cut < -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(cut);
}

std::optional<std::int64_t> SetupNumberText::count(const platform::Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  // Integers are taken directly, because a double cannot hold every whole number above 2^53.
  // is_number_integer() is also true for unsigned values, so those are excluded here and get their
  // own upper check.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto raw = value->get<std::uint64_t>();
    if (raw > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(raw);
  }
  return truncated(value->get<double>());
}

}  // namespace tavrin
