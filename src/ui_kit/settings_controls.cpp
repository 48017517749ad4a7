/*
 * Paints the settings controls by hand from their bounds, state and theme colours, and assembles
 * the mode control. Setters store a value and ask for a redraw, and draw() works everything out
 * again from the current state, so no geometry is kept between passes. makeModeSegment() wires its
 * buttons to one shared target and action, told apart by their identifiers. The progress bar
 * separates its width calculation from painting, so the clamping lives in one place.
 */
#include "ui_kit/settings_controls.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/ui/stack_view.h"
#include "platform/ui/text_layout.h"
#include "ui_kit/glass.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {

using platform::Color;
using platform::ControlState;
using platform::Font;
using platform::FontWeight;
using platform::GraphicsContext;
using platform::Path;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::TextLayout;

namespace {

// The id is what callers pass as the selection and what ends up in the identifier; the title is
// only for display.
struct DictationMode {
  const char* id;
  const char* title;
};
// The dictation modes in their order (the models subsystem keeps the same list).
constexpr std::array<DictationMode, 2> kModes{{{"default", "Default"}, {"prompt", "Prompt"}}};

// Text drawn with its box vertically centred in `height`, starting at x.
void drawCentredText(GraphicsContext& context, const TextLayout& text, double x, double height) {
  // x is absolute but y is computed from 0, so this suits views whose bounds start at the origin.
  text.draw(context, Point{x, (height - text.size().height) * 0.5});
}

}  // namespace

// ---- SettingsNavButton ----

void SettingsNavButton::draw(GraphicsContext& context) {
  Rect b = bounds();
  bool on = state() == ControlState::on;
  Color textColor = on ? SettingsTheme::text() : SettingsTheme::text().withAlpha(0.82);
  if (on) {
    context.fill(Path::roundedRect(b, 9), SettingsTheme::selected());
    // The accent bar is 18 high and centred on the row, 5 points in from the left.
    context.fill(Path::roundedRect(Rect(5, b.midY() - 9, 3.5, 18), 1.75), SettingsTheme::accentStrong());
  }
  if (auto image = platform::Image::symbol(symbol_, 15, FontWeight::regular)) {
    Size s = image->size();
    // The symbol is centred in a 20-point column from x 18 to 38, so titles line up at 46 whatever
    // the symbol's width.
    image->tinted(textColor).draw(context, Rect(18 + (20 - s.width) * 0.5, b.midY() - s.height * 0.5, s.width, s.height));
  }
  TextLayout text(title(), Font::system(14, on ? FontWeight::medium : FontWeight::regular), textColor);
  drawCentredText(context, text, 46, b.height());
}

// ---- LimeSwitch ----

LimeSwitch::LimeSwitch() {
  setFrame(Rect(0, 0, 38, 22));
  setButtonType(platform::ButtonType::toggle);
  setBordered(false);
  setTitle("");
  focusRingType = platform::FocusRingType::exterior;
  accessibility().role = "checkBox";
  accessibility().subrole = "switch";
}

void LimeSwitch::draw(GraphicsContext& context) {
  bool on = state() == ControlState::on;
  double alpha = isEnabled() ? 1.0 : 0.5;
  // At 38 x 22 the inset track is 37 x 21 and the knob 17 across; its left edge is at 2.5 when off
  // and 18.5 when on.
  Rect r = bounds().insetBy(0.5, 0.5);
  Color track = (on ? SettingsTheme::accent() : SettingsTheme::switchOff()).withAlpha(alpha);
  context.fill(Path::roundedRect(r, r.height() * 0.5, r.height() * 0.5), track);
  double d = r.height() - 4;
  double x = on ? r.maxX() - d - 2 : r.minX() + 2;
  context.fill(Path::oval(Rect(x, r.minY() + 2, d, d)), Color::white().withAlpha(isEnabled() ? 1.0 : 0.8));
}

// ---- QuickRow ----

QuickRow::QuickRow(std::string title, std::optional<std::string> value, std::optional<std::string> symbol,
                   std::string id, platform::ActionTarget* target, std::string action)
    : value_(std::move(value)), symbol_(std::move(symbol)) {
  setFrame(Rect());
  setTitle(std::move(title));
  setTarget(target);
  setAction(std::move(action));
  setIdentifier(std::move(id));
  setBordered(false);
  setButtonType(platform::ButtonType::momentaryChange);
  focusRingType = platform::FocusRingType::exterior;
  // Must follow setTitle(), because the spoken label is built from the title.
  updateAccessibility();
}

void QuickRow::setValue(std::optional<std::string> value) {
  value_ = std::move(value);
  setNeedsDisplay();
  // Gaining or losing a value changes the intrinsic height between 36 and 40, so a redraw alone
  // would leave the old row height.
  invalidateIntrinsicContentSize();
  updateAccessibility();
}

void QuickRow::setEnabled(bool enabled) {
  Button::setEnabled(enabled);
  // Dims the whole view, which is why draw() has no disabled colours.
  setAlphaValue(enabled ? 1.0 : 0.4);
}

void QuickRow::updateAccessibility() { accessibility().label = value_ ? title() + ", " + *value_ : title(); }

void QuickRow::draw(GraphicsContext& context) {
  Rect b = bounds();
  if (value_) drawGlass(context, b, 12, isFlipped());
  if (isHighlighted()) context.fill(Path::roundedRect(b, 12), SettingsTheme::selected());
  // Content starts further in when there is glass around it. A symbol that loads moves the title
  // on by 28, from 14 to 42 in a row with a value; without one the title takes the symbol's place.
  double x = value_ ? 14 : 8;
  if (symbol_) {
    if (auto image = tintedSymbol(*symbol_, 16, SettingsTheme::text())) {
      Size s = image->size();
      image->draw(context, Rect(x, b.midY() - s.height * 0.5, s.width, s.height));
      x += 28;
    }
  }
  drawCentredText(context, TextLayout(title(), Font::system(14), SettingsTheme::text()), x, b.height());
  if (!value_) return;
  auto chevron = tintedSymbol("chevron.down", 10, SettingsTheme::secondary());
  if (!chevron) return;
  Size c = chevron->size();
  chevron->draw(context, Rect(b.maxX() - 14 - c.width, b.midY() - c.height * 0.5, c.width, c.height));
  TextLayout value(*value_, Font::system(14), SettingsTheme::text());
  // Laid out from the right edge: in a row 300 wide with a chevron of 10 and a value of 60, the
  // value starts at 300 - 14 - 10 - 8 - 60 = 208.
  drawCentredText(context, value, b.maxX() - 14 - c.width - 8 - value.size().width, b.height());
}

// ---- ModeSegmentButton ----

void ModeSegmentButton::setChosen(bool chosen) {
  chosen_ = chosen;
  setNeedsDisplay();
  // The choice is kept apart from the button's own state, so assistive technology learns of it
  // through this value.
  accessibility().value = chosen ? "selected" : "";
}

void ModeSegmentButton::setEnabled(bool enabled) {
  Button::setEnabled(enabled);
  setAlphaValue(enabled ? 1.0 : 0.5);
}

void ModeSegmentButton::draw(GraphicsContext& context) {
  Rect b = bounds();
  if (chosen_) {
    // The chosen look wins over the highlight, so pressing the chosen segment does not change its
    // fill.
    drawLimeGlass(context, b, 9, isFlipped());
  } else if (isHighlighted()) {
    context.fill(Path::roundedRect(b, 9), SettingsTheme::selected());
  }
  TextLayout text(title(), Font::system(14, chosen_ ? FontWeight::semibold : FontWeight::medium),
                  chosen_ ? SettingsTheme::onLime() : SettingsTheme::text().withAlpha(0.72));
  drawCentredText(context, text, (b.width() - text.size().width) * 0.5, b.height());
}

std::shared_ptr<platform::View> makeModeSegment(const std::string& selected, bool enabled,
                                                platform::ActionTarget* target, const std::string& action) {
  auto box = std::make_shared<GlassBox>();
  box->setRadius(12);
  box->setNeedsDisplay();
  std::vector<std::shared_ptr<platform::View>> segments;
  for (const DictationMode& mode : kModes) {
    auto segment = std::make_shared<ModeSegmentButton>(mode.title);
    segment->setBordered(false);
    segment->setButtonType(platform::ButtonType::momentaryChange);
    segment->focusRingType = platform::FocusRingType::exterior;
    segment->setIdentifier(std::string("mode-") + mode.id);
    segment->setTarget(target);
    segment->setAction(action);
    // Compared by id, not title; a selection that matches no id leaves both segments unchosen.
    segment->setChosen(selected == mode.id);
    segment->setEnabled(enabled);
    segment->accessibility().label = std::string(mode.title) + " mode";
    segments.push_back(segment);
  }
  auto stack = std::make_shared<platform::StackView>(segments);
  stack->setOrientation(platform::Orientation::horizontal);
  // Equal widths keep the segments the same size although their titles differ in length.
  stack->setDistribution(platform::StackDistribution::fillEqually);
  stack->setSpacing(2);
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  box->addSubview(stack);
  // The 3-point inset matches the radii: 12 for the box less 3 gives the segments' 9, so the
  // curves run parallel.
  platform::LayoutConstraint::activate({
      stack->leadingAnchor().constraintEqualTo(box->leadingAnchor(), 3),
      stack->trailingAnchor().constraintEqualTo(box->trailingAnchor(), -3),
      stack->topAnchor().constraintEqualTo(box->topAnchor(), 3),
      stack->bottomAnchor().constraintEqualTo(box->bottomAnchor(), -3),
  });
  return box;
}

// ---- VantleProgressBar ----

double VantleProgressBar::filledWidth() const {
  Rect b = bounds();
  // NaN has to be caught first: it fails every comparison below and would come out as the width.
  if (std::isnan(value_)) return 0;
  // Values outside 0 to 100 are clamped here, not in the setter: -5 gives 0 and 150 gives 1.
  double fraction = value_ < 0 ? 0 : std::min(value_, 100.0) / 100;
  double filled = b.width() * fraction;
  if (filled <= 0) return 0;
  // A fill narrower than the bar's height could not hold two round ends. In a 200 x 8 bar, 1
  // percent would be 2 points and is widened to 8, while 50 percent stays 100.
  return std::max(filled, b.height());
}

void VantleProgressBar::draw(GraphicsContext& context) {
  Rect b = bounds();
  double r = b.height() * 0.5;
  context.fill(Path::roundedRect(b, r, r), VantlePalette::control());
  double filled = filledWidth();
  // At zero only the track shows; the minimum width applies to real progress alone.
  if (filled <= 0) return;
  context.fill(Path::roundedRect(Rect(0, 0, filled, b.height()), r, r),
               dimmed_ ? VantlePalette::accentDim() : VantlePalette::accent());
}

}  // namespace tavrin
