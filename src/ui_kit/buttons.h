// VantleButton: a layer-backed pill push button in three looks: primary
// (lime with dark text), plain (dark fixed palette) and compact (smaller,
// follows light and dark). Its look is recomputed, never cached, by
// updateLook(): at creation, on label/compact/enabled changes and on every
// appearance change; changing `primary` waits for the owner's updateLook().
// VantleLink: a borderless button drawn as an optional plain prefix and an
// underlined label (underline at 60 % of the text colour).
// Both are drawn without vibrancy.
#pragma once

#include <string>

#include "platform/ui/button.h"

namespace tavrin {

class VantleButton : public platform::Button {
 public:
  VantleButton();
  VantleButton(std::string label, bool primary = false, platform::ActionTarget* target = nullptr,
               std::string action = {});

  bool primary() const { return primary_; }
  void setPrimary(bool primary) { primary_ = primary; }  // owners call updateLook()
  bool compact() const { return compact_; }
  void setCompact(bool compact);
  const std::string& label() const { return label_; }
  void setLabel(std::string label);
  void setEnabled(bool enabled) override;
  bool allowsVibrancy() const { return false; }

  void updateLook();
  // The title colour of the current state (a dynamic colour for compact).
  platform::Color titleColor() const;

  platform::Size intrinsicContentSize() const override;
  void viewDidChangeEffectiveAppearance() override { updateLook(); }
  void draw(platform::GraphicsContext& context) override;

 private:
  bool primary_ = false;
  bool compact_ = false;
  std::string label_;
};

class VantleLink : public platform::Button {
 public:
  VantleLink();
  explicit VantleLink(std::string label, platform::ActionTarget* target = nullptr, std::string action = {});

  const std::string& label() const { return label_; }
  void setLabel(std::string label);
  const std::string& prefix() const { return prefix_; }
  void setPrefix(std::string prefix);
  const platform::Color& color() const { return color_; }
  void setColor(platform::Color color);
  double size() const { return size_; }
  void setSize(double size);
  void setEnabled(bool enabled) override;
  bool allowsVibrancy() const { return false; }

  void updateLook();
  void draw(platform::GraphicsContext& context) override;

 private:
  std::string label_;
  std::string prefix_;
  platform::Color color_;
  double size_ = 13;
};

}  // namespace tavrin
