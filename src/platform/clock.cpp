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

ManualClock::ManualClock(double start, WallTime wallStart) : now_(start), wall_(wallStart) {}

double ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

WallTime ManualClock::wallNow() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void ManualClock::advance(double seconds) {
  if (!(seconds > 0)) return;
  std::vector<std::function<void()>> toNotify;
  {
    std::lock_guard lock(mutex_);
    now_ += seconds;
    wall_ += std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds));
    for (auto& [id, fn] : listeners_) toNotify.push_back(fn);
  }
  // Outside the lock: listeners may read the clock.
  for (auto& fn : toNotify) fn();
}

void ManualClock::setWall(WallTime wall) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
}

std::uint64_t ManualClock::addAdvanceListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  auto id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void ManualClock::removeAdvanceListener(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

}  // namespace tavrin::platform
