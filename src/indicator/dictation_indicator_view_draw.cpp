// The pill's painting: the capsule, then one drawing per state, all in the
// 26 pt design space enlarged by `scale`.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "indicator/dictation_indicator_view.h"
#include "indicator/indicator_fonts.h"
#include "indicator/level_shapes.h"
#include "platform/ui/text_layout.h"
#include "ui_kit/theme.h"

namespace tavrin {

using platform::Color;
using platform::GraphicsContext;
using platform::Path;
using platform::Point;
using platform::Rect;
using platform::TextLayout;

namespace {

constexpr double kPi = std::numbers::pi;

const Color& systemOrange() {
  static const Color orange = Color::dynamic(Color::srgb(1.0, 0.584, 0.0), Color::srgb(1.0, 0.624, 0.039));
  return orange;
}

// Turns a centre into a rectangle with its corner at the origin side, since images are drawn by
// rectangle: a 10 by 12 glyph centred on (20, 13) starts at (15, 7).
Rect centred(platform::Size size, double cx, double cy) {
  return Rect(cx - size.width / 2, cy - size.height / 2, size.width, size.height);
}

// An empty glyph draws nothing, so a symbol that could not be loaded leaves a gap but the rest of
// the pill still appears.
void drawGlyph(GraphicsContext& context, const std::optional<platform::Image>& glyph, const Color& color, double cx,
               double cy) {
  if (!glyph) return;
  glyph->tinted(color).draw(context, centred(glyph->size(), cx, cy));
}

// y grows upward here: the stroke dips to y - 4, then rises to y + 5. The path runs from x0 - 6 to
// x0 + 7, so its middle lies half a point to the right of x0.
Path tickPath(double x0, double y) {
  Path path;
  path.moveTo({x0 - 6, y}).lineTo({x0 - 1, y - 4}).lineTo({x0 + 7, y + 5});
  path.lineWidth = 1.6;
  path.lineCap = platform::LineCap::round;
  path.lineJoin = platform::LineJoin::round;
  return path;
}

// One line of text in `rect`, tail-truncated, drawn from the rectangle's top.
void drawLine(GraphicsContext& context, const std::string& text, platform::TextAlignment alignment,
              const Rect& rect) {
  TextLayout layout(text, IndicatorFonts::textFont(), SettingsTheme::text());
  layout.setWidth(rect.width()).setWraps(false).setMaxLines(1).setTruncation(platform::Truncation::tail);
  layout.setAlignment(alignment);
  layout.draw(context, rect);
}

// Rounded up so that the rectangle built from it is never shorter than the measured line.
double lineHeight(const std::string& text) {
  return std::ceil(TextLayout::measure(text, IndicatorFonts::textFont()).height);
}

}  // namespace

// Looked up once, on first use. A failed lookup is remembered too and is not tried again.
const std::optional<platform::Image>& DictationIndicatorView::copyGlyph() {
  static const std::optional<platform::Image> glyph = platform::Image::symbol("doc.on.doc", 10.5);
  return glyph;
}

const std::optional<platform::Image>& DictationIndicatorView::unsureGlyph() {
  static const std::optional<platform::Image> glyph = platform::Image::symbol("info.circle", 11);
  return glyph;
}

const std::optional<platform::Image>& DictationIndicatorView::errorGlyph() {
  static const std::optional<platform::Image> glyph = platform::Image::symbol("exclamationmark.triangle.fill", 11);
  return glyph;
}

void DictationIndicatorView::draw(GraphicsContext& context) {
  const Rect d = designRect();
  const double h = d.height();
  context.save();
  // Everything below, the helpers included, works in design points. The scale must stay between
  // save and restore, or it would carry over into later drawing on this context.
  context.scale(scale_, scale_);
  const bool warn = warnLook();
  context.fill(Path::roundedRect(d, h * 0.5),
               warn ? SettingsTheme::indicatorWarnFill() : SettingsTheme::indicatorFill());
  // A 1 pt stroke covers half a point on each side of its path. The inset of 0.5 keeps it within
  // the fill, and the radius shrinks by the same amount (13 to 12.5 at height 26) so that both
  // curves stay concentric.
  Path border = Path::roundedRect(d.insetBy(0.5, 0.5), h * 0.5 - 0.5);
  context.stroke(border, warn ? SettingsTheme::indicatorWarnBorder() : SettingsTheme::indicatorBorder(), 1);
  switch (state_) {
    case State::recording: drawRecording(context, d); break;
    case State::processing: drawProcessing(context, d); break;
    case State::notice:
    case State::ask: drawText(context, d); break;
    case State::success: {
      Path tick = tickPath(d.midX(), d.midY());
      context.stroke(tick, SettingsTheme::success());
      break;
    }
    case State::error:
      // An exclamation mark built from two shapes: the bar runs from 1 below the middle to 6 above
      // it, the dot from 6 to 3.6 below it.
      context.fill(Path::roundedRect(Rect(d.midX() - 1, d.midY() - 1, 2, 7), 1), SettingsTheme::error());
      context.fill(Path::oval(Rect(d.midX() - 1.2, d.midY() - 6, 2.4, 2.4)), SettingsTheme::error());
      break;
    case State::result: drawResult(context, d); break;
  }
  context.restore();
}

// The shift of half a point makes up for the lopsided tick path, so the tick is truly centred on
// `centerX`.
void DictationIndicatorView::drawTick(GraphicsContext& context, double centerX, double midY) const {
  context.stroke(tickPath(centerX - 0.5, midY), SettingsTheme::success());
}

// Laid out from right to left: the timer, then the label, each moving `right` inward by its width
// and a gap. The waveform gets what remains. With neither text, a 96 pt pill leaves a rail of 96 -
// 14 - 14 = 68.
void DictationIndicatorView::drawRecording(GraphicsContext& context, const Rect& d) const {
  double right = d.width() - sidePad;
  if (timerText_) {
    const platform::Font& font = IndicatorFonts::timerFont(designHeight);
    platform::Size s = TextLayout::measure(*timerText_, font);
    TextLayout(*timerText_, font, timerWarning_ ? systemOrange() : SettingsTheme::secondary())
        .draw(context, Point{right - s.width, d.midY() - s.height * 0.5});
    right -= s.width + 8;
  }
  if (labelText_) {
    platform::Size s = TextLayout::measure(*labelText_, IndicatorFonts::labelFont());
    TextLayout(*labelText_, IndicatorFonts::labelFont(), SettingsTheme::secondary())
        .draw(context, Point{right - s.width, d.midY() - s.height * 0.5});
    right -= s.width + 10;
  }
  const double rail = std::max(right - sidePad, 20.0);
  const Rect r(sidePad, 5, rail, d.height() - 10);
  // About one bar every 4.6 pt, with the first and last on the rail's ends: a rail of 68 gives 15
  // bars and a step of 68 / 14 = 4.86. At least 5 bars means the division by n - 1 never meets
  // zero.
  const int n = std::max(static_cast<int>(std::floor(rail / 4.6)) + 1, 5);
  std::vector<double> levels = reactiveBarLevels(std::vector<float>(waveform_.begin(), waveform_.end()), n);
  const double step = rail / (n - 1);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // Half a sine wave across the bars makes the middle tallest. With 15 bars the centre one has
    // envelope 1 and may fill the whole height, while the first has about 0.10 and reaches some 51
    // % of it. The floor of 1.1 keeps silent bars visible as dots.
    double envelope = std::sin((static_cast<double>(i) + 0.5) * kPi / n);
    double height = std::max(r.height() * (envelope * 0.55 + 0.45) * levels[i], 1.1);
    Rect bar(r.minX() + static_cast<double>(i) * step - 0.75, r.midY() - height * 0.5, 1.5, height);
    context.fill(Path::roundedRect(bar, 0.75), SettingsTheme::indicatorBars());
  }
}

void DictationIndicatorView::drawProcessing(GraphicsContext& context, const Rect& d) const {
  const std::string text = statusText_.value_or("");
  // Depends on whether there is text, not on `textHeld_`: the spinner already stands at the left
  // while the text waits, and does not jump when it appears.
  const Point centre = text.empty() ? Point{d.midX(), d.midY()} : Point{20, d.midY()};
  const double head = phase_ / (2 * kPi) * 10;
  for (int i = 0; i < 10; ++i) {
    // The distance of dot i behind the head. `fmod` keeps the sign, so negative values are
    // wrapped. At phase pi the head is 5: dot 5 gets alpha 1, dot 3 gets 0.8, and dot 6, wrapped
    // from -1 to 9, falls to the floor of 0.18.
    double a = std::fmod(head - i, 10.0);
    if (a < 0) a += 10;
    a /= 10;
    double alpha = std::max(1 - a, 0.18);
    // Dot 0 is at the top and the others follow clockwise in steps of 36 degrees.
    double angle = kPi / 2 - i * 2 * kPi / 10;
    Point dot{centre.x + 6 * std::cos(angle), centre.y + 6 * std::sin(angle)};
    context.fill(Path::oval(Rect(dot.x - 1.1, dot.y - 1.1, 2.2, 2.2)), SettingsTheme::indicatorBars().withAlpha(alpha));
  }
  if (text.empty() || textHeld_) return;
  double h = lineHeight(text);
  drawLine(context, text, platform::TextAlignment::left,
           Rect(34, d.midY() - h * 0.5, std::max(d.width() - 34 - sidePad, 10.0), h));
}

void DictationIndicatorView::drawText(GraphicsContext& context, const Rect& d) const {
  if (!statusText_ || textHeld_) return;
  double h = lineHeight(*statusText_);
  double lead = 0;
  if (state_ == State::notice && noticeWarning_) {
    lead = glyphSlot;
    drawGlyph(context, errorGlyph(), SettingsTheme::error(), 20, d.midY());
  }
  // The 28 is both side paddings. With the warning glyph in a 200 pt pill the text starts at 34
  // and is 152 wide, ending 14 before the edge.
  drawLine(context, *statusText_, platform::TextAlignment::center,
           Rect(lead + sidePad, d.midY() - h * 0.5, std::max(d.width() - 28 - lead, 10.0), h));
}

void DictationIndicatorView::drawResult(GraphicsContext& context, const Rect& d) const {
  // Both symbols are placed from the middle: in a pill 116 wide the outcome is at 47 and the copy
  // symbol at 71.
  const double glyphX = d.midX() + tickOffset;
  switch (resultKind_) {
    case ResultKind::failed: drawGlyph(context, errorGlyph(), SettingsTheme::error(), glyphX, d.midY()); break;
    // Nobody saw the text land: no tick, only a note to look.
    case ResultKind::unsure: drawGlyph(context, unsureGlyph(), SettingsTheme::secondary(), glyphX, d.midY()); break;
    case ResultKind::sure: drawTick(context, glyphX, d.midY()); break;
  }
  const double copyX = d.midX() + copyOffset;
  if (resultCopied_) {
    drawTick(context, copyX, d.midY());
    return;
  }
  // Filled before the glyph so that the glyph stays on top. A copied result has returned by now
  // and shows no hover.
  if (copyHover_) {
    context.fill(Path::roundedRect(copyButtonRect(d), 6), SettingsTheme::secondary().withAlpha(0.18));
  }
  drawGlyph(context, copyGlyph(), warnLook() ? SettingsTheme::error() : SettingsTheme::secondary(), copyX, d.midY());
}

}  // namespace tavrin
