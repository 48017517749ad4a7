/*
 * Draws two kinds of custom button, a filled pill and a text link, on top of the platform button.
 * In both, setters store a value and then call updateLook(), which rebuilds the attributed title
 * from the stored state and asks for new layout and drawing. Drawing and measuring read that
 * finished title, so a state change that skips updateLook() does not show.
 */
#include "ui_kit/buttons.h"

#include <cmath>

#include "platform/ui/graphics.h"
#include "ui_kit/theme.h"

namespace tavrin {

using platform::AttributedText;
using platform::Font;
using platform::FontWeight;
using platform::Size;
using platform::TextAttributes;

// ---- VantleButton ----

VantleButton::VantleButton() { setBordered(false); }

VantleButton::VantleButton(std::string label, bool primary, platform::ActionTarget* target, std::string action)
    : primary_(primary) {
  setFrame(platform::Rect());
  setBordered(false);
  setButtonType(platform::ButtonType::momentaryPushIn);
  // The pill is painted by the layer, so it is requested before updateLook() writes colours and
  // corners to it.
  setWantsLayer(true);
  focusRingType = platform::FocusRingType::exterior;
  setTarget(target);
  setAction(std::move(action));
  label_ = std::move(label);
  updateLook();
}

void VantleButton::setCompact(bool compact) {
  compact_ = compact;
  updateLook();
}

void VantleButton::setLabel(std::string label) {
  label_ = std::move(label);
  updateLook();
}

void VantleButton::setEnabled(bool enabled) {
  // The base class goes first because updateLook() reads isEnabled() to choose the colours.
  Button::setEnabled(enabled);
  updateLook();
}

platform::Color VantleButton::titleColor() const {
  bool enabled = isEnabled();
  // Primary is tested before compact here and in the fill colour, so a compact primary button
  // keeps its accent look and takes only its measures from compact.
  if (primary_) return VantlePalette::onAccent().withAlpha(enabled ? 1.0 : 0.6);
  if (compact_) return enabled ? SettingsTheme::text() : SettingsTheme::secondary();
  return enabled ? VantlePalette::text() : VantlePalette::secondary();
}

void VantleButton::updateLook() {
  platform::Appearance appearance = effectiveAppearance();
  // Makes the button's own appearance current while colours are looked up. Since the layer keeps
  // resolved values, a later switch between light and dark reaches it only when this method runs
  // again.
  platform::AppearanceScope scope(appearance);
  bool enabled = isEnabled();
  platform::Color fill = primary_   ? (enabled ? VantlePalette::accent() : VantlePalette::accentDim())
                         : compact_ ? SettingsTheme::control()
                                    : VantlePalette::control();
  // Layer colours are fixed values, resolved for the appearance now.
  platform::LayerStyle& layer = this->layer();
  layer.backgroundColor = fill.resolvedFor(appearance);
  layer.borderColor = SettingsTheme::border().resolvedFor(appearance);
  // Only the compact, non-primary button has an outline; a width of zero hides the border colour
  // set for the others.
  layer.borderWidth = compact_ && !primary_ ? 1 : 0;
  layer.cornerRadius = compact_ ? 10 : 12;
  Font font = Font::system(compact_ ? 13 : 14, primary_ ? FontWeight::semibold : FontWeight::regular);
  setAttributedTitle(AttributedText(label_, TextAttributes{font, titleColor(), false, {}, std::nullopt}));
  // Set from the plain label so that assistive technology gets the current text after each
  // relabelling.
  accessibility().label = label_;
  // Label, weight and compactness all affect the width, so layout has to ask for the size again.
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

Size VantleButton::intrinsicContentSize() const {
  double width = attributedTitle() ? platform::TextLayout(*attributedTitle()).size().width : 0;
  // Rounding up keeps a fractional title width from being cut. A title 50.2 wide gives 51 + 28 =
  // 79 by 28 when compact, and 51 + 36 = 87 by 34 otherwise.
  return Size{std::ceil(width) + (compact_ ? 28 : 36), compact_ ? 28.0 : 34.0};
}

void VantleButton::draw(platform::GraphicsContext& context) {
  // The layer draws the pill; only the title is drawn here, centred.
  if (!attributedTitle()) return;
  platform::TextLayout title(*attributedTitle());
  Size s = title.size();
  platform::Rect b = bounds();
  // Half the title's size is taken off the midpoint: in bounds 79 wide, a title of 50.2 starts at
  // 39.5 - 25.1 = 14.4, leaving equal space on both sides.
  title.draw(context, platform::Rect(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height));
}

// ---- VantleLink ----

VantleLink::VantleLink() : color_(VantlePalette::text()) { setBordered(false); }

VantleLink::VantleLink(std::string label, platform::ActionTarget* target, std::string action)
    : color_(VantlePalette::text()) {
  setFrame(platform::Rect());
  setBordered(false);
  setButtonType(platform::ButtonType::momentaryChange);
  focusRingType = platform::FocusRingType::exterior;
  setTarget(target);
  setAction(std::move(action));
  label_ = std::move(label);
  updateLook();
}

void VantleLink::setLabel(std::string label) {
  label_ = std::move(label);
  updateLook();
}

void VantleLink::setPrefix(std::string prefix) {
  // The prefix becomes part of the button's own title, so it belongs to the same control as the
  // link text.
  prefix_ = std::move(prefix);
  updateLook();
}

void VantleLink::setColor(platform::Color color) {
  color_ = std::move(color);
  updateLook();
}

void VantleLink::setSize(double size) {
  size_ = size;
  updateLook();
}

void VantleLink::setEnabled(bool enabled) {
  Button::setEnabled(enabled);
  updateLook();
}

void VantleLink::updateLook() {
  // The disabled colour is chosen here without touching color_, so enabling the link again brings
  // back the colour set by the caller.
  platform::Color c = isEnabled() ? color_ : VantlePalette::secondary();
  Font font = Font::system(size_);
  AttributedText title;
  // Prefix and label are appended as separate runs because they share font and colour but not the
  // remaining attributes. An empty prefix adds no run.
  if (!prefix_.empty()) title.append(prefix_, TextAttributes{font, c, false, {}, std::nullopt});
  title.append(label_, TextAttributes{font, c, true, {}, c.withAlpha(0.6)});
  setAttributedTitle(title);
  // The accessibility label is the link text alone, without the prefix.
  accessibility().label = label_;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void VantleLink::draw(platform::GraphicsContext& context) {
  // Colours already say whether the link is enabled; no extra dimming.
  if (!attributedTitle()) return;
  platform::TextLayout title(*attributedTitle());
  Size s = title.size();
  platform::Rect b = bounds();
  // Centred in the bounds from the measured size, so extra room in the frame is split evenly
  // around the text.
  title.draw(context, platform::Rect(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height));
}

}  // namespace tavrin
