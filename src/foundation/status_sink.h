// What a subsystem below the controller needs to put a status line on
// screen: the headline, the hint, the tone and an optional action the
// controller runs when the user clicks the status. The controller's `refresh`
// is the one implementation; a subsystem holds a `StatusSink` hook.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/status_tone.h"

namespace tavrin {

using StatusSink = std::function<void(const std::string& headline, const std::string& hint, StatusTone tone,
                                      const std::optional<std::string>& action)>;

}  // namespace tavrin
