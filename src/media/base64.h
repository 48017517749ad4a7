// Base64: the standard alphabet with padding. Decoding is strict: only the
// 64 letters and final "=" padding, the length a multiple of four, and unused
// trailing bits zero; any other character, line break or white space refuses
// the whole text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class Base64 {
 public:
  static std::string encode(std::string_view bytes);
  static std::optional<std::string> decode(std::string_view text);
};

}  // namespace tavrin
