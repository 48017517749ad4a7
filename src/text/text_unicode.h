// Text helpers shared by the text rules beyond the platform's Unicode services:
// splitting at white space and newlines, and cutting a scalar list back to text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::text_unicode {

// The text split at white space and newlines (Z*, tab, U+000A..U+000D, U+0085),
// without empty pieces.
std::vector<std::string> splitWords(std::string_view text);
// The scalars [begin, end) of `scalars` as UTF-8.
std::string slice(std::u32string_view scalars, std::size_t begin, std::size_t end);

}  // namespace tavrin::text_unicode
