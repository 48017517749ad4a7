// StandingStatus: the hooks a subsystem below the controller holds to put a
// standing problem on the status line (a condition such as a broken install,
// not one event). The status line keeps it over every transient status until
// the same holder clears it. `hold` shows or replaces the holder's problem;
// `clear` drops it and shows the latest transient status again. The composition
// root binds both to one holder; main thread only.
#pragma once

#include <functional>

#include "foundation/status_sink.h"

namespace tavrin {

struct StandingStatus {
  StatusSink hold;
  std::function<void()> clear;
};

}  // namespace tavrin
