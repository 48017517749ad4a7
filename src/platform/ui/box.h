// Box: a plain container with an optional title, fill and border (custom
// boxes), or a one-point separator line; its content view fills it inside
// the content margins. VisualEffectView: a translucent background that is
// drawn here as a plain fill of its material's colour.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/control.h"

namespace tavrin::platform {

enum class BoxType { primary, separator, custom };

class Box : public View {
 public:
  Box();
  static std::shared_ptr<Box> separator();

  BoxType boxType() const { return type_; }
  void setBoxType(BoxType t);
  std::string title;
  std::optional<Color> fillColor;
  std::optional<Color> borderColor;
  double borderWidth = 1;
  double cornerRadius = 0;
  bool isTransparent = false;
  Size contentViewMargins{5, 5};
  View* contentView() const { return content_.get(); }
  void setContentView(std::shared_ptr<View> view);

  Size intrinsicContentSize() const override;
  void draw(GraphicsContext& context) override;

 private:
  BoxType type_ = BoxType::primary;
  std::shared_ptr<View> content_;
};

enum class VisualEffectMaterial { titlebar, selection, menu, popover, sidebar, headerView, sheet, windowBackground,
                                  hudWindow, fullScreenUI, toolTip, contentBackground, underWindowBackground,
                                  underPageBackground };
enum class VisualEffectBlendingMode { behindWindow, withinWindow };
enum class VisualEffectState { followsWindowActiveState, active, inactive };

class VisualEffectView : public View {
 public:
  VisualEffectView() = default;
  VisualEffectMaterial material = VisualEffectMaterial::windowBackground;
  VisualEffectBlendingMode blendingMode = VisualEffectBlendingMode::behindWindow;
  VisualEffectState state = VisualEffectState::followsWindowActiveState;
  bool isEmphasized = false;
  // The fill that stands in for the blur in the given appearance.
  Color materialColor() const;
  void draw(GraphicsContext& context) override;
};

}  // namespace tavrin::platform
