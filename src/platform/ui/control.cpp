/*
 * Supplies the palette that controls draw with and the shared behaviour of Control: its focus
 * outline, action sending and value conversions. Numbers have no storage of their own: doubleValue
 * and setDoubleValue go through the virtual string accessors, so a subclass that overrides those
 * also redirects the numbers. Setters that can change the measured size invalidate it before
 * asking for a redraw.
 */
#include "platform/ui/control.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/ui/application.h"

namespace tavrin::platform {

Color ControlPalette::label() {
  // Built on the first call and kept, so each call returns a handle to the same colour object and
  // sameObject holds between them.
  static Color c = Color::dynamic(Color::srgb(0, 0, 0, 0.85), Color::srgb(1, 1, 1, 0.85));
  return c;
}
Color ControlPalette::secondaryLabel() {
  static Color c = Color::dynamic(Color::srgb(0, 0, 0, 0.5), Color::srgb(1, 1, 1, 0.55));
  return c;
}
Color ControlPalette::tertiaryLabel() {
  static Color c = Color::dynamic(Color::srgb(0, 0, 0, 0.26), Color::srgb(1, 1, 1, 0.25));
  return c;
}
Color ControlPalette::placeholder() { return tertiaryLabel(); }
Color ControlPalette::controlBackground() {
  static Color c = Color::dynamic(Color::white(), Color::srgb(0.118, 0.118, 0.118));
  return c;
}
Color ControlPalette::textBackground() {
  static Color c = Color::dynamic(Color::white(), Color::srgb(0.118, 0.118, 0.118));
  return c;
}
Color ControlPalette::control() {
  static Color c = Color::dynamic(Color::white(), Color::srgb(1, 1, 1, 0.25));
  return c;
}
Color ControlPalette::controlText() { return label(); }
Color ControlPalette::separator() {
  static Color c = Color::dynamic(Color::srgb(0, 0, 0, 0.1), Color::srgb(1, 1, 1, 0.1));
  return c;
}
Color ControlPalette::accent() {
  static Color c = Color::srgb(0.0, 0.478, 1.0);
  return c;
}
Color ControlPalette::windowBackground() {
  static Color c = Color::dynamic(Color::srgb(0.925, 0.925, 0.925), Color::srgb(0.196, 0.196, 0.196));
  return c;
}

Color ControlPalette::keyboardFocusIndicator() {
  // Lighter and stronger on dark backgrounds, where the half-clear accent sinks.
  static Color c = Color::dynamic(Color::srgb(0.0, 0.478, 1.0, 0.5), Color::srgb(0.25, 0.6, 1.0, 0.8));
  return c;
}

Path Control::focusRingMask() const {
  const Rect b = bounds();
  // The radius is capped at half the shorter side: a 38 x 22 control with a corner radius of 20
  // gets 11. Without a layer the outline is a plain rectangle.
  const double radius = wantsLayer() ? std::clamp(layerStyle().cornerRadius, 0.0, std::min(b.width(), b.height()) / 2) : 0;
  return radius > 0 ? Path::roundedRect(b, radius) : Path::rect(b);
}

void Control::setEnabled(bool enabled) {
  enabled_ = enabled;
  setNeedsDisplay();
}

bool Control::sendAction(const std::string& action, ActionTarget* target) {
  // An empty name means no action is set, so nothing reaches the application and the caller sees
  // it as unhandled.
  if (action.empty()) return false;
  return Application::shared().sendAction(action, target, this);
}

void Control::setStringValue(std::string value) {
  stringValue_ = std::move(value);
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

double Control::doubleValue() const {
  std::string s = stringValue();
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // strtod leaves end at the start when it finds no number, which gives 0; trailing text is
  // ignored, so "12 pt" gives 12.
  return end == s.c_str() ? 0.0 : v;
}

void Control::setDoubleValue(double v) {
  std::ostringstream out;
  // Default stream formatting keeps six significant digits, so 0.1234567 is stored as "0.123457".
  out << v;
  setStringValue(out.str());
}

void Control::setFont(Font font) {
  font_ = std::move(font);
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

}  // namespace tavrin::platform
