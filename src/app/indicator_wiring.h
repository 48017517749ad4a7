// Indicator wiring: builds the floating indicator for the composition root
// and fills the controller's indicator services with it. The indicator gets
// the take's state, the pasteboard and the status line as hooks made from
// the controller, the capture (meter and recording notice), the take
// session (the held ask) and the paste confirmation (result pill, pending
// restore). Main thread.
#pragma once

#include <memory>

#include "capture/capture_controller.h"
#include "controller/dictation.h"
#include "controller/paste_confirmation.h"
#include "controller/take_session.h"
#include "indicator/indicator_controller.h"

namespace tavrin {

std::unique_ptr<IndicatorController> makeIndicator(Dictation& controller, CaptureController& capture,
                                                   PasteConfirmation& confirmation, TakeSession& session);

}  // namespace tavrin
