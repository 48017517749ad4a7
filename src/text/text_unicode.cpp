#include "text/text_unicode.h"

#include "platform/unicode.h"

namespace tavrin::text_unicode {

std::vector<std::string> splitWords(std::string_view text) {
  const std::u32string list = platform::toScalars(text);
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && !platform::isWhitespaceOrNewline(list[i])) continue;
    if (i > start) words.push_back(slice(list, start, i));
    start = i + 1;
  }
  return words;
}

std::string slice(std::u32string_view scalars, std::size_t begin, std::size_t end) {
  if (end > scalars.size()) end = scalars.size();
  if (begin >= end) return {};
  return platform::fromScalars(scalars.substr(begin, end - begin));
}

}  // namespace tavrin::text_unicode
