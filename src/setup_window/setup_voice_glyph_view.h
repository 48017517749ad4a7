// SetupVoiceGlyphView: a fixed row of eight rounded bars that suggests a voice
// level, drawn between the ready page's key caps. Fixed size 64 × 44; bars
// never shorter than 6 points. Changing `color` does not redraw by itself.
// Draws unflipped (y up). Main thread only.
#pragma once

#include <array>

#include "platform/ui/color.h"
#include "platform/ui/view.h"

namespace tavrin {

class SetupVoiceGlyphView : public platform::View {
 public:
  static constexpr std::array<double, 8> barFractions{0.3, 0.62, 1.0, 0.55, 0.85, 0.48, 0.72, 0.34};
  static constexpr double barWidth = 4.5;
  static constexpr double minimumBarHeight = 6;

  SetupVoiceGlyphView();
  explicit SetupVoiceGlyphView(const platform::Rect& frame);

  platform::Color color;

  // The eight bars for the current bounds, left to right.
  std::array<platform::Rect, 8> bars() const;
  platform::Size intrinsicContentSize() const override { return {64, 44}; }
  void draw(platform::GraphicsContext& context) override;
};

}  // namespace tavrin
