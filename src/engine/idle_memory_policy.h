// The idle clock of the low-memory policy: a ready, idle worker is unloaded
// after 60 s, never sooner than 15 s after the last unload. Times are seconds
// of system uptime (or of the controller's clock in tests).
#pragma once

#include <optional>

#include "engine/memory_policy.h"

namespace tavrin {

struct IdleMemoryPolicy {
  static constexpr double idleSeconds = 60;
  static constexpr double cooldownSeconds = 15;

  std::optional<double> idleSince;
  double cooldownUntil = 0;

  void reset() { idleSince.reset(); }
  void unloaded(double now) {
    idleSince.reset();
    cooldownUntil = now + cooldownSeconds;
  }
  // Starts the clock when the worker is eligible and answers whether it ran out.
  bool shouldUnload(double now, MemoryPolicy policy, bool ready, bool busy) {
    if (policy != MemoryPolicy::lowMemory || !ready || busy || now < cooldownUntil) {
      idleSince.reset();
      return false;
    }
    if (!idleSince) idleSince = now;
    return now - *idleSince >= idleSeconds;
  }
};

}  // namespace tavrin
