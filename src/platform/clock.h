// Clocks the run loop and queues measure time with. `Clock::system()` reads the
// monotonic clock (seconds since boot, not counting suspend) and the wall clock.
// `ManualClock` only moves when a test moves it, so long timers can be checked
// without sleeping; loops and queues that use it are woken when it advances,
// and so are threads asleep in its `sleepUntil`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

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

  // Blocks the calling thread until this clock reaches `deadline` or, when
  // `wakeFd` is not -1, until that descriptor is readable; true when the
  // descriptor ended the sleep. Any thread; a blocking call.
  virtual bool sleepUntil(double deadline, int wakeFd = -1);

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

  // Never sleeps on real time: waits for the descriptor or for an advance that
  // reaches the deadline. Each time the thread settles into waiting counts as
  // one sleep, so a test knows a sleeper took in the last advance.
  bool sleepUntil(double deadline, int wakeFd = -1) override;
  // Sleeps begun so far.
  std::uint64_t sleeps() const;
  // Blocks until `count` sleeps have begun; false when `realLimitSeconds` of real
  // time passed first (a guard for a broken test, not a measurement).
  bool awaitSleeps(std::uint64_t count, double realLimitSeconds = 30.0) const;
  // The deadlines of the threads asleep now, earliest first.
  std::vector<double> sleepingUntil() const;

 private:
  struct State {
    double now;
    WallTime wall;
    std::uint64_t nextListener = 1;
    std::map<std::uint64_t, std::function<void()>> listeners;
    std::uint64_t sleeps = 0;
    std::multiset<double> asleep;  // the deadline of each sleeper
  };

  Guarded<State> state_;
  mutable std::condition_variable sleepsChanged_;
};

}  // namespace tavrin::platform
