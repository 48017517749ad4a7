// Control: a view with an enabled flag, a target/action pair (action by
// name), a font and a string value. ControlPalette: the standard dynamic
// colours controls draw with (label, secondary label, backgrounds, accent).
// KeyModifier: modifier bits of key equivalents.
// Focus ring: a control whose ring type is not none shows a ring outside
// its focus-ring mask while it has the keyboard focus (the window decides
// when: see Window::focusRingControl); the mask is the bounds, rounded as
// the layer is, unless a subclass gives its own shape.
#pragma once

#include <string>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/graphics.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/view.h"

namespace tavrin::platform {

enum class ControlState { off = 0, on = 1, mixed = -1 };
enum class ControlSize { regular, small, mini, large };
enum class FocusRingType { defaultType, none, exterior };

namespace KeyModifier {
inline constexpr unsigned shift = 1u << 17;
inline constexpr unsigned control = 1u << 18;
inline constexpr unsigned option = 1u << 19;
inline constexpr unsigned command = 1u << 20;
}  // namespace KeyModifier

struct ControlPalette {
  static Color label();
  static Color secondaryLabel();
  static Color tertiaryLabel();
  static Color placeholder();
  static Color controlBackground();
  static Color textBackground();
  static Color control();
  static Color controlText();
  static Color separator();
  static Color accent();
  static Color windowBackground();
  // The focus ring's colour: the accent, see-through (less so in dark).
  static Color keyboardFocusIndicator();
};

class Control : public View {
 public:
  Control() = default;
  explicit Control(const Rect& frame) : View(frame) {}

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  ActionTarget* target() const { return target_; }
  void setTarget(ActionTarget* target) { target_ = target; }
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }
  // Sends the control's action (no-op without one); true when handled.
  bool sendAction() { return sendAction(action_, target_); }
  bool sendAction(const std::string& action, ActionTarget* target);

  virtual std::string stringValue() const { return stringValue_; }
  virtual void setStringValue(std::string value);
  double doubleValue() const;
  int intValue() const { return static_cast<int>(doubleValue()); }
  void setDoubleValue(double v);

  const Font& font() const { return font_; }
  virtual void setFont(Font font);
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
  }
  ControlSize controlSize() const { return controlSize_; }
  void setControlSize(ControlSize s) {
    controlSize_ = s;
    invalidateIntrinsicContentSize();
  }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) {
    highlighted_ = h;
    setNeedsDisplay();
  }
  FocusRingType focusRingType = FocusRingType::defaultType;
  // Whether the control shows a focus ring while it has the keyboard focus.
  bool drawsFocusRing() const { return focusRingType != FocusRingType::none && isEnabled(); }
  // The outline the ring goes around, in the control's own coordinates.
  virtual Path focusRingMask() const;

  bool acceptsFirstResponder() const override { return enabled_; }

 private:
  bool enabled_ = true;
  ActionTarget* target_ = nullptr;
  std::string action_;
  std::string stringValue_;
  Font font_ = Font::system(Font::kSystemSize);
  TextAlignment alignment_ = TextAlignment::natural;
  ControlSize controlSize_ = ControlSize::regular;
  bool highlighted_ = false;
};

}  // namespace tavrin::platform
