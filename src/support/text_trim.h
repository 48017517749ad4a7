// trim(): text without leading and trailing ASCII white space. Pure; any thread.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace tavrin {

inline std::string trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace tavrin
