// DictationIndicatorPanel: the borderless, non-activating panel that holds
// the pill. It never becomes key or main, so a click or a drag on the pill
// leaves the front application active. The opacity the fade animates and
// the shadow's recomputation are the window's own. Main thread.
#pragma once

#include "platform/ui/window.h"

namespace tavrin {

class DictationIndicatorPanel : public platform::Panel {
 public:
  DictationIndicatorPanel(const platform::Rect& contentRect, unsigned styleMask) : Panel(contentRect, styleMask) {}
  bool canBecomeKeyWindow() const override { return false; }
  bool canBecomeMainWindow() const override { return false; }
};

}  // namespace tavrin
