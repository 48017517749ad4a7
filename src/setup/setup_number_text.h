// SetupNumberText: how the setup flow reads numbers out of the tool's texts and
// JSON values. A number word must read whole, as strtod reads it in the C
// locale (no blanks, nothing left over); counts are taken only when finite and
// inside the signed 64-bit range, so out-of-range input reads as absent rather
// than as undefined behaviour. Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace tavrin {

class SetupNumberText {
 public:
  // The whole word as a floating-point number, or nothing.
  static std::optional<double> readNumber(std::string_view word);
  // The parts of `text` between blanks, empty parts dropped.
  static std::vector<std::string_view> words(std::string_view text);
  // The number written as the last word before the first `marker`.
  static std::optional<double> numberBefore(std::string_view text, std::string_view marker);
  // A JSON number as a double (finite or not), else nothing.
  static std::optional<double> number(const platform::Json* value);
  // A finite value cut toward zero, when it fits a signed 64-bit integer.
  static std::optional<std::int64_t> truncated(double value);
  // A JSON number cut toward zero to a signed 64-bit count, else nothing.
  static std::optional<std::int64_t> count(const platform::Json* value);
};

}  // namespace tavrin
