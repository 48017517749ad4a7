/*
 * Works out and paints a small bar graphic. draw() takes rectangles from bars(), which derives
 * them afresh from the current bounds, and fills each with the current color.
 */
#include "setup_window/setup_voice_glyph_view.h"

#include <algorithm>

#include "platform/ui/graphics.h"
#include "ui_kit/theme.h"

namespace tavrin {

SetupVoiceGlyphView::SetupVoiceGlyphView() : color(VantlePalette::accent()) {}

SetupVoiceGlyphView::SetupVoiceGlyphView(const platform::Rect& frame)
    : View(frame), color(VantlePalette::accent()) {}

std::array<platform::Rect, 8> SetupVoiceGlyphView::bars() const {
  const platform::Rect b = bounds();
  const double step = b.width() / 8;
  std::array<platform::Rect, 8> result{};
  for (std::size_t i = 0; i < barFractions.size(); ++i) {
    const double h = std::max(b.height() * barFractions[i], minimumBarHeight);
    // Centres the bar in its slot: at width 64 step is 8, so bar 0 starts at (8 − 4.5) / 2 = 1.75
    // and bar 1 at 9.75.
    const double x = b.minX() + static_cast<double>(i) * step + (step - barWidth) / 2;
    result[i] = platform::Rect(x, b.midY() - h / 2, barWidth, h);
  }
  return result;
}

void SetupVoiceGlyphView::draw(platform::GraphicsContext& context) {
  for (const platform::Rect& bar : bars()) {
    context.fill(platform::Path::roundedRect(bar, barWidth / 2), color);
  }
}

}  // namespace tavrin
