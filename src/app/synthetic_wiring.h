// The synthetic check's wiring: builds the check from the controller's launch
// arguments and hands it the take's narrow hooks; hands the controller, the
// delivery and the runtime status the check's reports. Main thread.
#pragma once

#include <memory>

#include "controller/dictation.h"
#include "controller/synthetic_check.h"
#include "controller/take_session.h"
#include "controller/paste_confirmation.h"
#include "engine/engine_worker.h"

namespace tavrin {

std::unique_ptr<SyntheticCheck> makeSyntheticCheck(Dictation& controller, TakeSession& session,
                                                   PasteConfirmation& confirmation);

}  // namespace tavrin
