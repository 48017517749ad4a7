// StandingStatus: the hooks a subsystem below the controller holds to put a
// standing problem on the status line (a condition such as a broken install,
// not one event). `hold` shows it (replacing the holder's earlier one); a later
// status replaces it on the line, but until the same holder clears it, it
// stands in for the idle "Ready" line. `clear` drops it, and a line still
// showing it goes back to "Ready". The composition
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
