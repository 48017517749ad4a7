// Clocks the run loop and queues measure time with. `Clock::system()` reads the
// monotonic clock (seconds since boot, not counting suspend) and the wall clock.
// `ManualClock` only moves when a test moves it, so long timers can be checked
// without sleeping; loops and queues that use it are woken when it advances.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/guarded.h"

namespace tavrin::platform {

using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic seconds; only differences are meaningful.
  virtual double now() const = 0;
  // Calendar time, for time stamps.
  virtual WallTime wallNow() const = 0;
  // True when time moves only by `advance` (loops must not sleep towards a deadline).
  virtual bool isManual() const { return false; }

  // Called after the clock moves forward (manual clocks only); returns an id for removal.
  virtual std::uint64_t addAdvanceListener(std::function<void()> listener);
  virtual void removeAdvanceListener(std::uint64_t id);

  // The process-wide real clock.
  static Clock& system();
};

// Seconds since boot from the monotonic clock (the "system uptime").
double uptime();

class SystemClock final : public Clock {
 public:
  double now() const override;
  WallTime wallNow() const override;
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 1000.0,
                       WallTime wallStart = WallTime(std::chrono::seconds(1'700'000'000)));

  double now() const override;
  WallTime wallNow() const override;
  bool isManual() const override { return true; }

  // Moves both monotonic and wall time forward; negative steps are ignored.
  void advance(double seconds);
  // Sets the wall time alone (e.g. to cross midnight); monotonic time is untouched.
  void setWall(WallTime wall);

  std::uint64_t addAdvanceListener(std::function<void()> listener) override;
  void removeAdvanceListener(std::uint64_t id) override;

 private:
  struct State {
    double now;
    WallTime wall;
    std::uint64_t nextListener = 1;
    std::map<std::uint64_t, std::function<void()>> listeners;
  };
  Guarded<State> state_;
};

}  // namespace tavrin::platform
