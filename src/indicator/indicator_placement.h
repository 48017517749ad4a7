// Indicator placement: pure geometry that turns a position and a pill size
// into a frame on one screen, and a drop point back into a position. All in
// screen coordinates (points, y up). "Round" is to whole points, halves away
// from zero. No state; any thread.
#pragma once

#include <optional>
#include <string>

#include "indicator/indicator_position.h"
#include "platform/ui/geometry.h"
#include "platform/ui/screen.h"

namespace tavrin {

// What a placement reads of one screen.
struct IndicatorScreenGeometry {
  platform::Rect screen;
  platform::Rect visible;
  // Top safe-area inset: above 0 on a screen with a camera housing.
  double topInset = 0;
  std::optional<platform::Rect> right;
  std::optional<platform::Rect> left;

  static IndicatorScreenGeometry of(const platform::Screen& screen);
};

struct IndicatorPlacement {
  platform::Rect frame;
  // "custom", "bottom-above-dock", "notch-top-right-wing", ...
  std::string mode;
  bool operator==(const IndicatorPlacement&) const = default;
};

// The top place: beside the camera housing, below it, or below the menu bar.
IndicatorPlacement indicatorPlacement(platform::Size size, const IndicatorScreenGeometry& geometry);
// Keeps the frame 6 pt inside the visible frame, centring it on an axis where it does not fit.
platform::Rect clampIndicatorFrame(const platform::Rect& frame, const platform::Rect& visible);
IndicatorPlacement indicatorFrame(const IndicatorPosition& position, platform::Size size,
                                  const IndicatorScreenGeometry& geometry);
// The position a drag dropped at `centre` stands for: top or bottom within
// the snap distance (top first), else the clamped centre as fractions.
IndicatorPosition indicatorPositionForDrop(platform::Point centre, platform::Size size,
                                           const IndicatorScreenGeometry& geometry);

}  // namespace tavrin
