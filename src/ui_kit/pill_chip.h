// PillChip: a capsule (a SettingsBox with radius 100) holding an optional
// tinted symbol and a short one-line label, spaced 4 apart. Its content is
// fixed when built; dynamic colours still follow the appearance. Insets:
// 12 x 6 for sizes above 12, 9 x 3.5 otherwise. Read as one static text.
// SettingsPopUp: a borderless pop-up button with its own chevron (the
// cell's arrow is off) and 20 extra points of width for it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/color.h"
#include "platform/ui/image_view.h"
#include "platform/ui/popup_button.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"
#include "ui_kit/settings_box.h"

namespace tavrin {

class PillChip : public platform::View {
 public:
  PillChip(const std::string& text, const std::optional<std::string>& symbol, const platform::Color& fill,
           const platform::Color& color, double size = 11, std::optional<platform::Color> stroke = std::nullopt);

  SettingsBox& box() const { return *box_; }
  platform::StackView& stack() const { return *stack_; }
  platform::TextField& label() const { return *label_; }
  // Null when the chip has no symbol.
  platform::ImageView* imageView() const { return imageView_.get(); }

 private:
  std::shared_ptr<SettingsBox> box_;
  std::shared_ptr<platform::StackView> stack_;
  std::shared_ptr<platform::TextField> label_;
  std::shared_ptr<platform::ImageView> imageView_;
};

class SettingsPopUp : public platform::PopUpButton {
 public:
  explicit SettingsPopUp(const platform::Rect& frame = platform::Rect(), bool pullsDown = false);

  platform::ImageView& chevron() const { return *chevron_; }
  platform::Size intrinsicContentSize() const override;
  void layout() override;

 private:
  std::shared_ptr<platform::ImageView> chevron_;
};

}  // namespace tavrin
