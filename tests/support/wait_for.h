// Polls a condition from the test's own thread until it holds or the time is
// up, for what a test waits on in another process (a compositor, a child, a
// file it writes). Pure helper: runs no run loop, so a check that needs the
// application's main loop to turn belongs in the fixture's pump instead.
#pragma once

#include <chrono>
#include <thread>

namespace tavrin::testing {

template <typename Check>
bool waitFor(Check done, double seconds, std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(interval);
  }
  return done();
}

}  // namespace tavrin::testing
