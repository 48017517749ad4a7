// IndicatorFonts: the pill's fonts, made once on first use (thread-safe),
// and the one text measurement the design widths and the notice fit share.
#pragma once

#include <string>

#include "platform/ui/font.h"

namespace tavrin {

class IndicatorFonts {
 public:
  // Status texts: system 12 pt regular.
  static const platform::Font& textFont();
  // Mode label: system 10.5 pt regular.
  static const platform::Font& labelFont();
  // Timer: monospaced-digit medium, 13 pt above a height of 40, else 10 pt.
  static const platform::Font& timerFont(double height);
  // The one-line width of `text`, rounded up to a whole point.
  static double width(const std::string& text, const platform::Font& font);
};

}  // namespace tavrin
