/*
 * Hands out references to function-local static fonts, which callers may hold without owning, and
 * measures text in the font passed in, so a width fits only text drawn in that same font.
 */
#include "indicator/indicator_fonts.h"

#include <cmath>

#include "platform/ui/text_layout.h"

namespace tavrin {

using platform::Font;
using platform::FontWeight;

const Font& IndicatorFonts::textFont() {
  static const Font font = Font::system(12);
  return font;
}

const Font& IndicatorFonts::labelFont() {
  static const Font font = Font::system(10.5);
  return font;
}

const Font& IndicatorFonts::timerFont(double height) {
  static const Font large = Font::monospacedDigitSystem(13, FontWeight::medium);
  static const Font small = Font::monospacedDigitSystem(10, FontWeight::medium);
  return height > 40 ? large : small;
}

double IndicatorFonts::width(const std::string& text, const Font& font) {
  // Rounding up keeps a width of 41.2 from becoming 41 and clipping the text.
  return std::ceil(platform::TextLayout::measure(text, font).width);
}

}  // namespace tavrin
