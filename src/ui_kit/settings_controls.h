// The custom-drawn settings controls. Each draws itself completely in
// draw() (the inherited bezel never shows), reads its colours from the
// theme at draw time and is drawn without vibrancy.
// SettingsNavButton: a sidebar entry (symbol, title; fill and lime bar when
// its state is on). LimeSwitch: a capsule on/off toggle with a white knob.
// QuickRow: a pop-up row (symbol, title and, when it has a value, the value
// and a chevron on glass). ModeSegmentButton and makeModeSegment: the
// two-segment mode control on glass, the chosen segment in lime glass.
// VantleProgressBar: a capsule progress bar (value in percent, clamped when
// drawn; a small progress shows as a full circle).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/graphics.h"
#include "platform/ui/view.h"

namespace tavrin {

class SettingsNavButton : public platform::Button {
 public:
  using Button::Button;

  const std::string& symbol() const { return symbol_; }
  void setSymbol(std::string symbol) {
    symbol_ = std::move(symbol);
    setNeedsDisplay();
  }
  void setState(platform::ControlState state) override {
    Button::setState(state);
    setNeedsDisplay();
  }
  bool allowsVibrancy() const { return false; }
  platform::Size intrinsicContentSize() const override { return {platform::kNoIntrinsicMetric, 36}; }
  platform::Path focusRingMask() const override { return platform::Path::roundedRect(bounds(), 9); }
  void draw(platform::GraphicsContext& context) override;

 private:
  std::string symbol_;
};

class LimeSwitch : public platform::Button {
 public:
  LimeSwitch();
  void setState(platform::ControlState state) override {
    Button::setState(state);
    setNeedsDisplay();
  }
  void setEnabled(bool enabled) override {
    Button::setEnabled(enabled);
    setNeedsDisplay();
  }
  bool allowsVibrancy() const { return false; }
  platform::Size intrinsicContentSize() const override { return {38, 22}; }
  platform::Path focusRingMask() const override {
    return platform::Path::roundedRect(bounds(), bounds().height() * 0.5, bounds().height() * 0.5);
  }
  void draw(platform::GraphicsContext& context) override;
};

class QuickRow : public platform::Button {
 public:
  QuickRow() = default;
  QuickRow(std::string title, std::optional<std::string> value, std::optional<std::string> symbol, std::string id,
           platform::ActionTarget* target, std::string action);

  const std::optional<std::string>& value() const { return value_; }
  void setValue(std::optional<std::string> value);
  const std::optional<std::string>& symbol() const { return symbol_; }
  void setSymbol(std::optional<std::string> symbol) {
    symbol_ = std::move(symbol);
    setNeedsDisplay();
  }
  void setEnabled(bool enabled) override;
  // Label: the title, or "title, value" when the row has a value.
  void updateAccessibility();
  bool allowsVibrancy() const { return false; }
  platform::Size intrinsicContentSize() const override { return {platform::kNoIntrinsicMetric, value_ ? 40.0 : 36.0}; }
  platform::Path focusRingMask() const override { return platform::Path::roundedRect(bounds(), 12); }
  void draw(platform::GraphicsContext& context) override;

 private:
  std::optional<std::string> value_;
  std::optional<std::string> symbol_;
};

class ModeSegmentButton : public platform::Button {
 public:
  using Button::Button;

  bool chosen() const { return chosen_; }
  void setChosen(bool chosen);
  void setEnabled(bool enabled) override;
  bool allowsVibrancy() const { return false; }
  platform::Size intrinsicContentSize() const override { return {platform::kNoIntrinsicMetric, 36}; }
  platform::Path focusRingMask() const override { return platform::Path::roundedRect(bounds(), 9); }
  void draw(platform::GraphicsContext& context) override;

 private:
  bool chosen_ = false;
};

// The mode control: one segment per dictation mode ("default", "prompt"),
// identifiers "mode-" + id, the segment of `selected` chosen.
std::shared_ptr<platform::View> makeModeSegment(const std::string& selected, bool enabled,
                                                platform::ActionTarget* target, const std::string& action);

class VantleProgressBar : public platform::View {
 public:
  using View::View;

  double value() const { return value_; }
  void setValue(double value) {
    value_ = value;
    setNeedsDisplay();
  }
  bool dimmed() const { return dimmed_; }
  void setDimmed(bool dimmed) {
    dimmed_ = dimmed;
    setNeedsDisplay();
  }
  // Width of the filled part for the current bounds (0: track only).
  double filledWidth() const;
  platform::Size intrinsicContentSize() const override { return {platform::kNoIntrinsicMetric, 8}; }
  void draw(platform::GraphicsContext& context) override;

 private:
  double value_ = 0;
  bool dimmed_ = false;
};

}  // namespace tavrin
