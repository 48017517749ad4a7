#include "platform/clock.h"

#include <time.h>

#include <vector>

namespace tavrin::platform {

std::uint64_t Clock::addAdvanceListener(std::function<void()>) { return 0; }
void Clock::removeAdvanceListener(std::uint64_t) {}

Clock& Clock::system() {
  static SystemClock* clock = new SystemClock();  // used by loops that outlive static destruction
  return *clock;
}

double uptime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double SystemClock::now() const { return uptime(); }

WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

ManualClock::ManualClock(double start, WallTime wallStart) : state_(State{start, wallStart}) {}

double ManualClock::now() const { return state_.lock()->now; }

WallTime ManualClock::wallNow() const { return state_.lock()->wall; }

void ManualClock::advance(double seconds) {
  if (!(seconds > 0)) return;
  std::vector<std::function<void()>> toNotify;
  {
    auto state = state_.lock();
    state->now += seconds;
    state->wall += std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds));
    for (auto& [id, fn] : state->listeners) toNotify.push_back(fn);
  }
  // Outside the lock: listeners may read the clock.
  for (auto& fn : toNotify) fn();
}

void ManualClock::setWall(WallTime wall) { state_.lock()->wall = wall; }

std::uint64_t ManualClock::addAdvanceListener(std::function<void()> listener) {
  auto state = state_.lock();
  auto id = state->nextListener++;
  state->listeners[id] = std::move(listener);
  return id;
}

void ManualClock::removeAdvanceListener(std::uint64_t id) { state_.lock()->listeners.erase(id); }

}  // namespace tavrin::platform
