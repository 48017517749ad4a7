// Text helpers shared by the text rules beyond the platform's Unicode services:
// splitting at white space and newlines, cutting a scalar list back to text, and
// making a recognised or rewritten text safe to type into another application.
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
// The text as it may be typed: invalid UTF-8 repaired, control characters (C0,
// DEL, C1) removed except tab and line feed, bidirectional embeddings, overrides
// and isolates (U+202A..U+202E, U+2066..U+2069) removed, trailing line feeds cut.
std::string deliverable(std::string_view text);

}  // namespace tavrin::text_unicode
