/*
 * Paints indicator views straight into a graphics context, with no panel or controller behind
 * them. Both drawing functions fill the canvas first, then set up a temporary view and pass it to
 * drawViewAt, which places it by translating the context. The sheet repeats this for each row with
 * a fixed waveform and phase, so equal input gives the same view content. Nothing is kept between
 * calls.
 */
#include "indicator/indicator_painters.h"

#include <cmath>

#include "platform/ui/render.h"
#include "platform/ui/text_layout.h"
#include "ui_kit/theme.h"

namespace tavrin {

using platform::Color;
using platform::Rect;

namespace {

double designHeightOf(IndicatorSize size) { return std::round(26 * scale(size)); }

void fillCanvas(platform::GraphicsContext& context, platform::Size canvas, const Color& color) {
  context.fillRect(Rect(0, 0, canvas.width, canvas.height), color);
}

// The view takes the painter's appearance: a bare view has no window to inherit one from.
void drawViewAt(platform::GraphicsContext& context, platform::View& view, double x, double y) {
  view.setAppearance(context.appearance());
  // The saved state confines the translation to this view; otherwise each row of the sheet would
  // be shifted by the rows before it.
  context.save();
  context.translate(x, y);
  platform::drawViewHierarchy(view, context);
  context.restore();
}

}  // namespace

std::array<float, DictationIndicatorView::waveformCount> sheetWaveform() {
  std::array<float, DictationIndicatorView::waveformCount> waveform{};
  for (std::size_t k = 0; k < waveform.size(); ++k) {
    double x = static_cast<double>(k);
    // Stays within ±0.85 and takes both signs: k = 3 gives about 0.78, while k = 6 is slightly
    // negative.
    waveform[k] = static_cast<float>(0.85 * std::sin(0.55 * x) * std::fabs(std::cos(0.13 * x)));
  }
  return waveform;
}

void drawResultPill(platform::GraphicsContext& context, platform::Size canvas, double pillWidth, IndicatorSize size,
                    DictationIndicatorView::ResultKind kind) {
  fillCanvas(context, canvas, Color::srgb(30 / 255.0, 42 / 255.0, 63 / 255.0));
  // The width is used as given, in final points; only the height follows from the size.
  DictationIndicatorView view(Rect(0, 0, pillWidth, designHeightOf(size)));
  view.setState(DictationIndicatorView::State::result);
  view.setResultKind(kind);
  view.setScale(scale(size));
  drawViewAt(context, view, 24, 14);
}

void drawIndicatorSheet(platform::GraphicsContext& context, std::string_view appearanceName, platform::Size canvas,
                        const std::vector<IndicatorRow>& rows, IndicatorSize size, double rowHeight) {
  // Any name other than "light" gets the dark background.
  const bool light = appearanceName == "light";
  fillCanvas(context, canvas,
             light ? Color::srgb(220 / 255.0, 230 / 255.0, 247 / 255.0) : Color::srgb(30 / 255.0, 42 / 255.0, 63 / 255.0));
  const double s = scale(size);
  const double height = designHeightOf(size);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const IndicatorRow& row = rows[i];
    // The origin is at the bottom, so rows are counted down from the top: on a canvas 300 high
    // with rows of 40, row 0 starts at 260 and row 1 at 220. Rows that do not fit run below 0.
    const double bandBottom = canvas.height - static_cast<double>(i + 1) * rowHeight;
    // The row's name decides this: a name ending in "timer" shows a clock, which also widens the
    // pill through designWidth.
    std::optional<std::string> timer =
        row.name.ends_with("timer") ? std::optional<std::string>("00:00") : std::nullopt;
    double w = DictationIndicatorView::designWidth(row.state, row.label, timer, row.status);
    // The 360-point cap is divided by the scale because w is unscaled, as in the controller's
    // indicatorDimensions.
    DictationIndicatorView view(Rect(0, 0, std::round(std::min(w, 360 / s) * s), height));
    view.setState(row.state);
    view.setLabelText(row.label);
    view.setStatusText(row.status);
    view.setScale(s);
    view.setTimerText(timer);
    view.setPhase(1.3);
    view.setWaveform(sheetWaveform());
    drawViewAt(context, view, 180, bandBottom + 6);
    platform::TextLayout(row.name, platform::Font::system(11), SettingsTheme::secondary())
        .draw(context, platform::Point{14, bandBottom + 6 + height / 2 - 7});
  }
}

}  // namespace tavrin
