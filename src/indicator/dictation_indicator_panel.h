// DictationIndicatorPanel: the borderless, non-activating panel that holds
// the pill. It never becomes key or main, so a click or a drag on the pill
// leaves the front application active. It also carries the opacity the
// fade animates. Main thread.
#pragma once

#include "platform/ui/window.h"

namespace tavrin {

class DictationIndicatorPanel : public platform::Panel {
 public:
  DictationIndicatorPanel(const platform::Rect& contentRect, unsigned styleMask) : Panel(contentRect, styleMask) {}
  bool canBecomeKeyWindow() const override { return false; }
  bool canBecomeMainWindow() const override { return false; }

  // The panel's opacity (0 to 1); a dismissal fades it.
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha) { alpha_ = alpha; }
  // The shadow follows the pill's size; recomputations are counted.
  void invalidateShadow() { ++shadowInvalidations_; }
  int shadowInvalidations() const { return shadowInvalidations_; }

 private:
  double alpha_ = 1.0;
  int shadowInvalidations_ = 0;
};

}  // namespace tavrin
