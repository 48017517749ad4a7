/*
 * Keeps fill, outline and radius as plain values and turns them into layer properties when the
 * view updates. Setters only store and request a redisplay; updateLayer() then resolves the
 * colours, while layout() refreshes just the corner radius.
 */
#include "ui_kit/settings_box.h"

#include <algorithm>

namespace tavrin {

SettingsBox::SettingsBox(std::optional<platform::Color> fill, std::optional<platform::Color> outline, double radius)
    : View(platform::Rect()), fill_(std::move(fill)), outline_(std::move(outline)), radius_(radius) {
  setWantsLayer(true);
}

void SettingsBox::setFill(std::optional<platform::Color> fill) {
  fill_ = std::move(fill);
  setNeedsDisplay();
}

void SettingsBox::setOutline(std::optional<platform::Color> outline) {
  outline_ = std::move(outline);
  setNeedsDisplay();
}

void SettingsBox::setRadius(double radius) {
  radius_ = radius;
  setNeedsDisplay();
}

double SettingsBox::effectiveCornerRadius() const {
  platform::Rect b = bounds();
  // Radius 100 in a 60 x 22 box gives 11; a negative radius gives 0.
  return std::max(0.0, std::min({radius_, b.height() * 0.5, b.width() * 0.5}));
}

void SettingsBox::updateLayer() {
  platform::Appearance appearance = effectiveAppearance();
  platform::AppearanceScope scope(appearance);
  platform::LayerStyle& layer = this->layer();
  layer.backgroundColor = fill_ ? std::optional(fill_->resolvedFor(appearance)) : std::nullopt;
  layer.borderColor = outline_ ? std::optional(outline_->resolvedFor(appearance)) : std::nullopt;
  layer.borderWidth = outline_ ? 1 : 0;
  layer.cornerRadius = effectiveCornerRadius();
}

void SettingsBox::layout() {
  View::layout();
  // The clamp depends on the bounds, so a resize must recompute it even when no redisplay was
  // requested.
  layer().cornerRadius = effectiveCornerRadius();
}

}  // namespace tavrin
