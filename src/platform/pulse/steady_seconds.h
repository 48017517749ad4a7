// steadySeconds(): the monotonic clock in seconds, for the PulseAudio code's
// timeouts. Any thread.
#pragma once

#include <chrono>

namespace tavrin::platform::pulse {

inline double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace tavrin::platform::pulse
