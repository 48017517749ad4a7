/*
 * Builds a chip from nested views and a pop-up button that places its own arrow. The chip is
 * assembled once in its constructor: the box is pinned to the chip's edges, and a stack with the
 * symbol and label is pinned inside the box with insets, so the text size drives the chip's size.
 * The pop-up reserves width in its intrinsic size and puts the chevron there on each layout.
 */
#include "ui_kit/pill_chip.h"

#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {

using platform::Orientation;

PillChip::PillChip(const std::string& text, const std::optional<std::string>& symbol, const platform::Color& fill,
                   const platform::Color& color, double size, std::optional<platform::Color> stroke)
    : View(platform::Rect()) {
  setWantsLayer(true);
  setTranslatesAutoresizingMaskIntoConstraints(false);

  // The box clamps radius 100 to half its shorter side, so a chip 22 high gets corners of 11.
  box_ = std::make_shared<SettingsBox>(fill, std::move(stroke), 100);
  box_->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(box_);
  platform::LayoutConstraint::activate({
      box_->leadingAnchor().constraintEqualTo(leadingAnchor()),
      box_->trailingAnchor().constraintEqualTo(trailingAnchor()),
      box_->topAnchor().constraintEqualTo(topAnchor()),
      box_->bottomAnchor().constraintEqualTo(bottomAnchor()),
  });

  std::vector<std::shared_ptr<platform::View>> items;
  if (symbol) {
    // If no image can be made, imageView_ stays null and the chip shows the label alone.
    if (auto image = tintedSymbol(*symbol, size, color)) {
      imageView_ = std::make_shared<platform::ImageView>(*image);
      imageView_->imageScaling = platform::ImageScaling::proportionallyDown;
      items.push_back(imageView_);
    }
  }
  label_ = VantleUI::label(text, size, platform::FontWeight::medium, color);
  items.push_back(label_);

  stack_ = VantleUI::hstack(items, 4);
  stack_->setTranslatesAutoresizingMaskIntoConstraints(false);
  box_->addSubview(stack_);
  // The test is strict: size 12 still gets the small insets. Trailing and bottom constants are
  // negated because they point inwards.
  double horizontal = size > 12 ? 12 : 9;
  double vertical = size > 12 ? 6 : 3.5;
  platform::LayoutConstraint::activate({
      stack_->leadingAnchor().constraintEqualTo(box_->leadingAnchor(), horizontal),
      stack_->trailingAnchor().constraintEqualTo(box_->trailingAnchor(), -horizontal),
      stack_->topAnchor().constraintEqualTo(box_->topAnchor(), vertical),
      stack_->bottomAnchor().constraintEqualTo(box_->bottomAnchor(), -vertical),
  });

  accessibility().isElement = true;
  accessibility().role = "staticText";
  accessibility().label = text;
}

SettingsPopUp::SettingsPopUp(const platform::Rect& frame, bool pullsDown)
    : PopUpButton(frame, pullsDown), chevron_(std::make_shared<platform::ImageView>()) {
  setBordered(false);
  setArrowPosition(platform::PopUpArrowPosition::noArrow);
  setFont(platform::Font::system(13.5));
  chevron_->setImage(platform::Image::symbol("chevron.down", 10, platform::FontWeight::semibold));
  chevron_->setContentTintColor(SettingsTheme::secondary());
  addSubview(chevron_);
}

platform::Size SettingsPopUp::intrinsicContentSize() const {
  // The extra 20 covers the 14 points the chevron takes from the right edge plus a gap of 6.
  platform::Size size = PopUpButton::intrinsicContentSize();
  size.width += 20;
  return size;
}

void SettingsPopUp::layout() {
  PopUpButton::layout();
  platform::Rect b = bounds();
  // In bounds 120 x 30 the chevron sits at x 106, y 9, leaving 2 points at its right.
  chevron_->setFrame(platform::Rect(b.maxX() - 14, (b.height() - 12) / 2, 12, 12));
}

}  // namespace tavrin
