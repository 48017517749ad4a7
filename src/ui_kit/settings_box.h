// SettingsBox: a layer-backed box with an optional fill, an optional
// 1-point outline and a corner radius that never exceeds half its width or
// height (radius 100 makes a capsule at any size). Its layer is set only in
// updateLayer(), with the box's effective appearance current, so dynamic
// colours follow light and dark.
// SettingsClipView, SettingsStackView: a clip view and a stack view with
// flipped coordinates, so settings pages grow downwards from the top.
#pragma once

#include <optional>

#include "platform/ui/color.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/view.h"

namespace tavrin {

class SettingsBox : public platform::View {
 public:
  explicit SettingsBox(std::optional<platform::Color> fill = std::nullopt,
                       std::optional<platform::Color> outline = std::nullopt, double radius = 0);

  const std::optional<platform::Color>& fill() const { return fill_; }
  void setFill(std::optional<platform::Color> fill);
  const std::optional<platform::Color>& outline() const { return outline_; }
  void setOutline(std::optional<platform::Color> outline);
  double radius() const { return radius_; }
  void setRadius(double radius);

  // min(radius, half the height, half the width) for the current bounds.
  double effectiveCornerRadius() const;

  bool wantsUpdateLayer() const override { return true; }
  void updateLayer() override;
  void layout() override;
  void viewDidChangeEffectiveAppearance() override { setNeedsDisplay(); }

 private:
  std::optional<platform::Color> fill_;
  std::optional<platform::Color> outline_;
  double radius_ = 0;
};

class SettingsClipView : public platform::ClipView {
 public:
  using ClipView::ClipView;
  bool isFlipped() const override { return true; }
};

class SettingsStackView : public platform::StackView {
 public:
  using StackView::StackView;
  bool isFlipped() const override { return true; }
};

}  // namespace tavrin
