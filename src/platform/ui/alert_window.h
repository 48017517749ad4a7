// AlertWindow: lays out the dialog that shows an Alert: the message, the
// informative text, the accessory view, the suppression checkbox and the
// buttons in one row (the first on the right). The dialog is at least
// kMinimumWidth wide and widens until every button and the accessory lie
// inside it. Buttons keep the alert's tags and key equivalents and send
// kAnswerAction to the given target. The window it makes is laid out, not
// shown; it takes the alert's accessory view into its content view. Main
// thread.
#pragma once

#include <memory>

#include "platform/ui/alert.h"
#include "platform/ui/window.h"

namespace tavrin::platform {

class AlertWindow {
 public:
  static constexpr double kMinimumWidth = 420;
  static constexpr const char* kAnswerAction = "alertAnswer";

  static std::unique_ptr<Window> make(const Alert& alert, ActionTarget* target);
};

}  // namespace tavrin::platform
