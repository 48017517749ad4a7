// ProgressIndicator: a bar (value between min and max, or indeterminate) or
// a spinner. Animation is a flag; nothing runs by itself.
#pragma once

#include "platform/ui/control.h"

namespace tavrin::platform {

enum class ProgressIndicatorStyle { bar, spinning };

class ProgressIndicator : public View {
 public:
  ProgressIndicator();

  ProgressIndicatorStyle style() const { return style_; }
  void setStyle(ProgressIndicatorStyle s);
  double doubleValue() const { return value_; }
  void setDoubleValue(double v);
  void incrementBy(double delta) { setDoubleValue(value_ + delta); }
  double minValue() const { return min_; }
  void setMinValue(double v) { min_ = v; }
  double maxValue() const { return max_; }
  void setMaxValue(double v) { max_ = v; }
  bool isIndeterminate() const { return indeterminate_; }
  void setIndeterminate(bool i);
  ControlSize controlSize = ControlSize::regular;
  bool isDisplayedWhenStopped = true;
  void startAnimation() { animating_ = true; }
  void stopAnimation() { animating_ = false; }
  bool isAnimating() const { return animating_; }
  // Filled share 0...1 (0 when indeterminate or the range is empty).
  double fraction() const;

  Size intrinsicContentSize() const override;
  void draw(GraphicsContext& context) override;

 private:
  ProgressIndicatorStyle style_ = ProgressIndicatorStyle::bar;
  double value_ = 0;
  double min_ = 0;
  double max_ = 100;
  bool indeterminate_ = true;
  bool animating_ = false;
};

}  // namespace tavrin::platform
