// A 128-bit universally unique identifier. `random()` makes a version 4 UUID from the
// kernel's random source; `string()` gives the canonical upper-case, hyphenated text
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), the form the application stores and names
// folders with. `parse` accepts that form in either letter case and nothing else.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  Uuid() = default;  // all zero
  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  static Uuid random();
  static std::optional<Uuid> parse(std::string_view text);
  static bool isValid(std::string_view text) { return parse(text).has_value(); }

  std::string string() const;           // upper case
  std::string lowercaseString() const;  // lower case
  const Bytes& bytes() const { return bytes_; }
  bool isNil() const;

  auto operator<=>(const Uuid&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace tavrin::platform
