/*
 * Supplies real time and hand-moved time, with waits for a deadline that a descriptor can end
 * early. The real wait polls with a timeout and then reads the clock again. The manual wait polls
 * without one: `advance` runs the listeners, and each sleeper's listener writes to an eventfd that
 * wakes its poll. Manual time, listeners and sleeper records share one lock, which is released
 * before listeners run and before a thread blocks.
 */
#include "platform/clock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tavrin::platform {

// Does nothing by default; 0 is never a manual clock's listener id, as those start at 1.
std::uint64_t Clock::addAdvanceListener(std::function<void()>) { return 0; }
void Clock::removeAdvanceListener(std::uint64_t) {}

namespace {

// Waits on up to two descriptors (-1 entries are skipped); true when `first`
// became readable (or failed, which a reader also has to see).
bool pollFirst(int first, int second, int timeoutMs) {
  pollfd fds[2];
  nfds_t count = 0;
  if (first >= 0) fds[count++] = pollfd{first, POLLIN, 0};
  if (second >= 0) fds[count++] = pollfd{second, POLLIN, 0};
  // A timeout and an interrupted poll both give false, so callers check the time again in a loop.
  if (poll(fds, count, timeoutMs) <= 0) return false;
  // When `first` is skipped, slot 0 belongs to `second`, hence the test on `first`.
  return first >= 0 && fds[0].revents != 0;
}

}  // namespace

bool Clock::sleepUntil(double deadline, int wakeFd) {
  for (;;) {
    const double left = deadline - now();
    if (!(left > 0)) return false;
    // Rounded up, so 0.2 ms left waits 1 ms instead of spinning with a zero timeout. The one-hour
    // cap keeps the value within `int`; longer sleeps go round the loop.
    const int ms = static_cast<int>(std::ceil(std::min(left, 3600.0) * 1000.0));
    if (pollFirst(wakeFd, -1, ms)) return true;
  }
}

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
  // Written this way to turn away NaN as well as zero and negative steps; listeners are then not
  // called.
  if (!(seconds > 0)) return;
  std::vector<std::function<void()>> toNotify;
  {
    auto state = state_.lock();
    state->now += seconds;
    state->wall += std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds));
    // Copies let a listener add or remove listeners without disturbing this iteration.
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

bool ManualClock::sleepUntil(double deadline, int wakeFd) {
  // Shared with the listener: an advance already under way may still call it
  // after this sleep is over, and must not write to a reused descriptor.
  struct Wake {
    // Non-blocking, so the draining read below returns at once when nothing was written.
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Wake() {
      if (fd >= 0) close(fd);
    }
  };
  const auto advanced = std::make_shared<Wake>();
  if (advanced->fd < 0) return false;
  // Registered before the first deadline check: an advance between that check and the poll leaves
  // the eventfd readable, so the wake-up is not lost.
  const std::uint64_t listener = addAdvanceListener([advanced] {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(advanced->fd, &one, sizeof one);
  });
  bool woken = false;
  // From 1000 with deadline 1010, `advance(4)` wakes the thread, which finds 1004 and sleeps
  // again; `advance(6)` then ends the loop.
  for (;;) {
    {
      auto state = state_.lock();
      if (!(state->now < deadline)) break;
      // Counted under the same lock as the deadline check, so whoever sees the new count knows
      // this thread has compared the current time.
      ++state->sleeps;
      state->asleep.insert(deadline);
    }
    sleepsChanged_.notify_all();
    woken = pollFirst(wakeFd, advanced->fd, -1);
    {
      auto state = state_.lock();
      // Erases one entry by iterator; erasing by value would also drop other sleepers with the
      // same deadline.
      state->asleep.erase(state->asleep.find(deadline));
    }
    if (woken) break;
    // Resets the eventfd's counter, however many advances it holds; otherwise the next poll would
    // return immediately.
    std::uint64_t drained = 0;
    [[maybe_unused]] auto got = read(advanced->fd, &drained, sizeof drained);
  }
  removeAdvanceListener(listener);
  return woken;
}

std::uint64_t ManualClock::sleeps() const { return state_.lock()->sleeps; }

bool ManualClock::awaitSleeps(std::uint64_t count, double realLimitSeconds) const {
  auto state = state_.lock();
  // `count` is a total since the clock was made, not a number of further sleeps. The total only
  // grows, so a count already reached returns at once.
  return state.waitFor(sleepsChanged_, std::chrono::duration<double>(realLimitSeconds),
                       [count](const State& s) { return s.sleeps >= count; });
}

std::vector<double> ManualClock::sleepingUntil() const {
  auto state = state_.lock();
  return {state->asleep.begin(), state->asleep.end()};
}

}  // namespace tavrin::platform
