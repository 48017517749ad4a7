// Helpers the setup window's files share for text: system-font attributes and
// printf-style numbers (a pattern with one or two doubles). Pure; main thread.
#pragma once

#include <cstdio>
#include <string>

#include "platform/ui/font.h"
#include "platform/ui/text_layout.h"

namespace tavrin {

inline platform::TextAttributes attributes(double size, platform::FontWeight weight, const platform::Color& color) {
  platform::TextAttributes a;
  a.font = platform::Font::system(size, weight);
  a.color = color;
  return a;
}

inline std::string format(const char* pattern, double a, double b = 0) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, pattern, a, b);
  return buffer;
}

}  // namespace tavrin
