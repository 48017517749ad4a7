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

namespace {

// A carriage return, an escape sequence's start or a bell would act in a
// terminal; a direction override makes the text read other than it is.
bool typeable(char32_t c) {
  if (c == U'\t' || c == U'\n') return true;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c >= 0x202A && c <= 0x202E) return false;
  return c < 0x2066 || c > 0x2069;
}

}  // namespace

std::string deliverable(std::string_view text) {
  std::u32string scalars = platform::toScalars(platform::repairUtf8(text));
  std::erase_if(scalars, [](char32_t c) { return !typeable(c); });
  while (!scalars.empty() && scalars.back() == U'\n') scalars.pop_back();
  return platform::fromScalars(scalars);
}

}  // namespace tavrin::text_unicode
