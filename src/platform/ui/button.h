// Button: a push button, checkbox, radio button or toggle with a title
// (plain or attributed), an optional image and a state. performClick moves
// the state on for toggling types (radio buttons switch their siblings with
// the same action off) and then sends the action by name; a disabled button
// does nothing. Switch: the on/off switch control (38 x 22).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/image.h"

namespace tavrin::platform {

enum class ButtonType {
  momentaryLight,
  pushOnPushOff,
  toggle,
  switchButton,  // checkbox
  radio,
  momentaryChange,
  onOff,
  momentaryPushIn,
};

enum class BezelStyle {
  push,
  flexiblePush,
  disclosure,
  shadowlessSquare,
  circular,
  texturedSquare,
  helpButton,
  smallSquare,
  texturedRounded,
  roundRect,
  recessed,
  inlineBezel,
  pushDisclosure,
  badge,
  toolbar,
};

enum class ImagePosition { noImage, imageOnly, imageLeft, imageRight, imageBelow, imageAbove, imageOverlaps,
                           imageLeading, imageTrailing };
enum class ImageScaling { proportionallyDown, axesIndependently, none, proportionallyUpOrDown };

class Button : public Control {
 public:
  Button();
  explicit Button(std::string title);

  static std::shared_ptr<Button> withTitle(std::string title, ActionTarget* target, std::string action);
  static std::shared_ptr<Button> checkbox(std::string title, ActionTarget* target, std::string action);
  static std::shared_ptr<Button> radioButton(std::string title, ActionTarget* target, std::string action);
  static std::shared_ptr<Button> withImage(Image image, ActionTarget* target, std::string action);
  static std::shared_ptr<Button> withTitleAndImage(std::string title, Image image, ActionTarget* target,
                                                   std::string action);

  const std::string& title() const { return title_; }
  virtual void setTitle(std::string title);
  const std::optional<AttributedText>& attributedTitle() const { return attributedTitle_; }
  void setAttributedTitle(std::optional<AttributedText> t);
  const std::string& alternateTitle() const { return alternateTitle_; }
  void setAlternateTitle(std::string t) { alternateTitle_ = std::move(t); }
  const std::optional<Image>& image() const { return image_; }
  void setImage(std::optional<Image> image);
  ImagePosition imagePosition() const { return imagePosition_; }
  void setImagePosition(ImagePosition p);
  ImageScaling imageScaling = ImageScaling::proportionallyDown;
  bool imageHugsTitle = false;

  BezelStyle bezelStyle() const { return bezelStyle_; }
  void setBezelStyle(BezelStyle s);
  bool isBordered() const { return bordered_; }
  void setBordered(bool b);
  ButtonType buttonType() const { return type_; }
  void setButtonType(ButtonType t);
  ControlState state() const { return state_; }
  virtual void setState(ControlState s);
  bool allowsMixedState() const { return allowsMixed_; }
  void setAllowsMixedState(bool a) { allowsMixed_ = a; }

  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string k) { keyEquivalent_ = std::move(k); }
  unsigned keyEquivalentModifierMask() const { return keyModifiers_; }
  void setKeyEquivalentModifierMask(unsigned m) { keyModifiers_ = m; }
  const std::optional<Color>& contentTintColor() const { return tint_; }
  void setContentTintColor(std::optional<Color> c);
  std::optional<Color> bezelColor;
  bool showsBorderOnlyWhileMouseInside = false;

  // A click: next state for toggling types, then the action.
  virtual void performClick();
  // The state a click moves to.
  ControlState nextState() const;

  std::string stringValue() const override { return title_; }
  void setStringValue(std::string value) override { setTitle(std::move(value)); }
  Size intrinsicContentSize() const override;
  double firstBaselineOffsetFromTop() const override;
  bool accessibilityPerformPress() override;
  void draw(GraphicsContext& context) override;
  // A check box or radio button's ring goes round its box, a bezel's round the bezel.
  Path focusRingMask() const override;

  bool isCheckboxOrRadio() const { return type_ == ButtonType::switchButton || type_ == ButtonType::radio; }
  // Title layout in the button's font.
  TextLayout titleLayout() const;

 protected:
  Size titleSize() const;

 private:
  void updateAccessibility();

  std::string title_;
  std::optional<AttributedText> attributedTitle_;
  std::string alternateTitle_;
  std::optional<Image> image_;
  ImagePosition imagePosition_ = ImagePosition::noImage;
  BezelStyle bezelStyle_ = BezelStyle::push;
  bool bordered_ = true;
  ButtonType type_ = ButtonType::momentaryPushIn;
  ControlState state_ = ControlState::off;
  bool allowsMixed_ = false;
  std::string keyEquivalent_;
  unsigned keyModifiers_ = 0;
  std::optional<Color> tint_;
};

class Switch : public Control {
 public:
  Switch();
  ControlState state() const { return state_; }
  void setState(ControlState s);
  void performClick();
  Size intrinsicContentSize() const override { return {38, 22}; }
  bool accessibilityPerformPress() override;
  void draw(GraphicsContext& context) override;
  Path focusRingMask() const override;

 private:
  ControlState state_ = ControlState::off;
};

}  // namespace tavrin::platform
