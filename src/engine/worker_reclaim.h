// Ending a worker together with every process of its process group. Blocking:
// runs only on a utility queue, never on the main thread. Every wait is
// bounded, including the one after SIGKILL, so a process that cannot be
// reaped ends the reclaim as not reclaimed instead of hanging the stop.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/process.h"

namespace tavrin {

struct ReclaimOptions {
  double termGrace = 4.0;   // after SIGTERM, before SIGKILL
  double killWait = 5.0;    // for the process to exit after SIGKILL
  double groupLinger = 2.0; // for the group to vanish after the process exited
  double poll = 0.05;
  // Every wait is measured and slept on this clock (the system's when null); a
  // manual one lets a test pass the graces without sleeping.
  platform::Clock* clock = nullptr;
  // Asked before each signal; false holds it back, which stands in for a process
  // the kernel cannot end. Null: every signal is sent.
  std::function<bool(int signal)> maySignal;
};

// True when the process has exited and, when the group is the worker's own,
// no live process of the group is left.
bool reclaimOwnedWorker(const std::shared_ptr<platform::Process>& process, std::optional<pid_t> verifiedGroup,
                        const ReclaimOptions& options = {});

}  // namespace tavrin
