/*
 * Holds one of six kinds of value in a variant, built through the named factories and read through
 * coercing getters. The getters test the stored type and differ in what they accept: int32Value()
 * always answers, while the optional ones return nothing for a kind they don't convert. Lists hold
 * descriptors by value, so a copy is a deep one.
 */
#include "media/apple_event_descriptor.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "media/decimal_text.h"

namespace tavrin {
namespace {

// Converting a double outside the 32-bit range is undefined in C++, so the limits and NaN are
// handled before the cast, which then drops the fraction: -2.7 gives -2.
std::int32_t clampToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace

AppleEventDescriptor AppleEventDescriptor::boolean(bool value) { return AppleEventDescriptor(Value(value)); }
AppleEventDescriptor AppleEventDescriptor::integer(std::int64_t value) { return AppleEventDescriptor(Value(value)); }
AppleEventDescriptor AppleEventDescriptor::real(double value) { return AppleEventDescriptor(Value(value)); }
AppleEventDescriptor AppleEventDescriptor::text(std::string value) {
  return AppleEventDescriptor(Value(std::move(value)));
}
AppleEventDescriptor AppleEventDescriptor::list(std::vector<AppleEventDescriptor> items) {
  return AppleEventDescriptor(Value(std::move(items)));
}

// The variant's index is used as the kind, so the alternatives of Value and the enumerators of
// Kind must stay in the same order.
AppleEventDescriptor::Kind AppleEventDescriptor::kind() const { return static_cast<Kind>(value_.index()); }

std::size_t AppleEventDescriptor::numberOfItems() const {
  const auto* items = std::get_if<std::vector<AppleEventDescriptor>>(&value_);
  return items ? items->size() : 0;
}

AppleEventDescriptor AppleEventDescriptor::item(std::size_t index) const {
  const auto* items = std::get_if<std::vector<AppleEventDescriptor>>(&value_);
  // Zero is tested first because index - 1 would wrap around for an unsigned type.
  if (!items || index == 0 || index > items->size()) return {};
  return (*items)[index - 1];
}

std::optional<std::string> AppleEventDescriptor::stringValue() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value_)) return std::to_string(*number);
  if (const auto* real = std::get_if<double>(&value_)) return DecimalText::format(*real);
  return std::nullopt;
}

std::optional<bool> AppleEventDescriptor::booleanValue() const {
  if (const auto* flag = std::get_if<bool>(&value_)) return *flag;
  if (const auto* number = std::get_if<std::int64_t>(&value_)) return *number != 0;
  return std::nullopt;
}

std::optional<double> AppleEventDescriptor::doubleValue() const {
  // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
  if (const auto* number = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*number);
  if (const auto* real = std::get_if<double>(&value_)) return *real;
  return std::nullopt;
}

std::int32_t AppleEventDescriptor::int32Value() const {
  if (const auto* flag = std::get_if<bool>(&value_)) return *flag ? 1 : 0;
  // Rounding on the way through double does no harm, since it starts far outside the 32-bit range:
  // 5000000000 becomes 2147483647.
  if (const auto* number = std::get_if<std::int64_t>(&value_)) return clampToInt32(static_cast<double>(*number));
  if (const auto* real = std::get_if<double>(&value_)) return clampToInt32(*real);
  if (const auto* text = std::get_if<std::string>(&value_)) {
    std::int32_t parsed = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), parsed);
    // The whole text must be an integer in range. "12.5" gives 0 although the real 12.5 gives 12,
    // and a text too large gives 0 instead of being clamped.
    if (error == std::errc() && end == text->data() + text->size()) return parsed;
  }
  return 0;
}

}  // namespace tavrin
