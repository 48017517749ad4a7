// The run loop that owns the application's state: timers, delayed work items,
// work posted from other threads, file-descriptor and process-exit sources.
//
// Rules:
// - Callbacks run on the thread that runs or pumps the loop, never under a lock.
// - `async`, `asyncAfter`, timer scheduling, `stop` and every handle's cancel are
//   safe from any thread; `run`, `runUntil`, `pumpOnce` and `drain` are called by
//   the loop's own thread and may nest (a modal loop inside a callback keeps
//   serving posted work, timers and sources). One thread turns a loop: the
//   first that runs or pumps it (debug builds check it).
// - Time is read from the loop's `Clock`. With a `ManualClock` nothing is due
//   until the test advances the clock and pumps the loop.
// - Repeating timers coalesce missed firings (one call, then the next multiple
//   of the interval after now). A timer never fires again while its own callback
//   is still running further up the stack.
// - Dropping a handle cancels nothing; owners cancel what they scheduled.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>

#include "platform/clock.h"

namespace tavrin::platform {

class RunLoop;

namespace detail {
struct TimerState;
struct WorkState;
struct SourceState;
struct RunLoopImpl;
}  // namespace detail

// A block of work that can be cancelled until it starts; copies share one item.
class WorkItem {
 public:
  WorkItem() = default;
  explicit WorkItem(std::function<void()> block);

  // Prevents later runs; a run already under way finishes.
  void cancel();
  bool isCancelled() const;
  // Runs the block now unless cancelled (used by queues; callers rarely need it).
  void perform() const;
  bool valid() const { return state_ != nullptr; }
  explicit operator bool() const { return valid(); }
  friend bool operator==(const WorkItem& a, const WorkItem& b) { return a.state_ == b.state_; }

 private:
  friend class RunLoop;
  friend struct detail::RunLoopImpl;
  std::shared_ptr<detail::WorkState> state_;
};

// A timer scheduled on a run loop; copies refer to the same timer.
class TimerHandle {
 public:
  TimerHandle() = default;
  // Stops the timer for good (safe from any thread and from its own callback).
  void invalidate();
  bool isValid() const;
  double interval() const;  // 0 for a one-shot timer
  explicit operator bool() const { return isValid(); }

 private:
  friend class RunLoop;
  friend struct detail::RunLoopImpl;
  std::shared_ptr<detail::TimerState> state_;
};

// A file-descriptor or process-exit source on a run loop.
class SourceHandle {
 public:
  SourceHandle() = default;
  void cancel();
  bool isActive() const;
  explicit operator bool() const { return isActive(); }

 private:
  friend class RunLoop;
  friend struct detail::RunLoopImpl;
  std::shared_ptr<detail::SourceState> state_;
};

// Whether a read source is also served by loops nested inside its own
// callback (a modal loop a click opens still hears the display).
enum class SourceNesting { notInsideItself, alsoInsideItself };

class RunLoop {
 public:
  // A loop on the given clock (the system clock when null). The clock must outlive the loop.
  explicit RunLoop(Clock* clock = nullptr);
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The process's main run loop (or the loop a test installed with MainRunLoopOverride).
  static RunLoop& main();
  // The loop this thread is running or pumping (innermost), or null.
  static RunLoop* current();
  // True when called from inside this loop's run, runUntil, pumpOnce or drain.
  bool isCurrent() const;

  Clock& clock() const;

  // Posted work, run in FIFO order on the loop's thread.
  void async(std::function<void()> block);
  void async(const WorkItem& item);
  // Delayed work on the loop; the item can be cancelled until it runs.
  WorkItem asyncAfter(double delaySeconds, std::function<void()> block);
  void asyncAfter(double delaySeconds, const WorkItem& item);

  // Timers (tolerance is not modelled).
  TimerHandle scheduleOnce(double delaySeconds, std::function<void()> fire);
  TimerHandle scheduleRepeating(double intervalSeconds, std::function<void()> fire);
  TimerHandle scheduleRepeating(double firstDelaySeconds, double intervalSeconds,
                                std::function<void()> fire);

  // Calls `onReadable` while `fd` is readable, at end of file or on error; the
  // callback must read or cancel, or it is called again on every turn. The fd is
  // not owned. A closed fd (POLLNVAL) calls back once and cancels the source.
  SourceHandle addReadSource(int fd, std::function<void()> onReadable,
                             SourceNesting nesting = SourceNesting::notInsideItself);
  // Calls `onExit` once when the process has exited. The process is not reaped.
  // Uses a pidfd; where pidfds are missing the pid is polled every 20 ms. A pid
  // that is already gone (or not positive) is reported on the next turn.
  SourceHandle addProcessExitSource(pid_t pid, std::function<void()> onExit);
  // Calls `observer` at the start of every turn, before the loop waits: what
  // the last turn changed is settled there (windows drawn, requests sent)
  // without a timer waking an idle loop. Nested turns call it too, except
  // those inside the observer itself. Work it posts runs in the same turn.
  SourceHandle addBeforeWaitObserver(std::function<void()> observer);

  // Runs until `stop()`. A stop with no run active ends the next run at once.
  void run();
  // Ends the innermost active run or runUntil of this loop; from any thread.
  void stop();
  // Ends every active run and runUntil of this loop, the nested ones included
  // (a modal loop and the run under it); from any thread. With none active it
  // ends the next run at once, as `stop` does.
  void stopAll();
  // Runs until the predicate holds (checked after each turn) or `timeoutSeconds`
  // passes, by the loop's clock or by real time, whichever comes first. Returns
  // the predicate's last answer.
  bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);
  // One turn: waits up to `maxWaitSeconds` (real time) for something to do, then
  // runs ready sources, the work posted so far and the due timers. True when
  // anything ran.
  bool pumpOnce(double maxWaitSeconds = 0);
  // Turns without waiting until nothing is ready; returns the number of turns that
  // did work. Stops after `maxTurns` to survive work that re-posts itself.
  int drain(int maxTurns = 10000);

  // Numbers for tests.
  std::size_t pendingTimerCount() const;
  std::size_t pendingAsyncCount() const;

 private:
  std::shared_ptr<detail::RunLoopImpl> impl_;
};

// Installs a loop as `RunLoop::main()` for its lifetime (tests and self-tests).
class MainRunLoopOverride {
 public:
  explicit MainRunLoopOverride(RunLoop& loop);
  ~MainRunLoopOverride();
  MainRunLoopOverride(const MainRunLoopOverride&) = delete;
  MainRunLoopOverride& operator=(const MainRunLoopOverride&) = delete;

 private:
  RunLoop* previous_;
};

}  // namespace tavrin::platform
