/*
 * Exercises RunLoop's timers, posted work, observers, descriptor and process exit sources, and
 * loops run inside callbacks. Tests on the RunLoopTest fixture use a ManualClock: they move time
 * by hand, then turn the loop so that due callbacks run on the test's own thread. Most of the
 * plain RunLoop tests use the default clock with threads, pipes or forked children. Callbacks
 * record what they saw in local variables, which the test checks once the loop has returned.
 */
#include "platform/run_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::platform {
namespace {

class RunLoopTest : public ::testing::Test {
 protected:
  // Declared before the loop, which holds its address, so that it is destroyed after it.
  ManualClock clock;
  RunLoop loop{&clock};
  std::vector<std::string> events;

  // Moving the clock runs no callback by itself; the drain fires what the new time has made due.
  void advanceAndDrain(double seconds) {
    clock.advance(seconds);
    loop.drain();
  }
};

TEST_F(RunLoopTest, TimersFireInDueOrderAndOnlyWhenDue) {
  loop.scheduleOnce(3.0, [&] { events.push_back("c3"); });
  loop.scheduleOnce(1.0, [&] { events.push_back("a1"); });
  loop.asyncAfter(2.0, [&] { events.push_back("b2"); });
  loop.scheduleOnce(1.0, [&] { events.push_back("a1-later"); });  // same due: scheduling order

  loop.drain();
  EXPECT_TRUE(events.empty());
  advanceAndDrain(0.999);
  EXPECT_TRUE(events.empty());
  // The time is now 5.999, so all four are due in one drain. They still run by due time, with
  // asyncAfter's work sorted among the timers.
  advanceAndDrain(5.0);
  EXPECT_EQ(events, (std::vector<std::string>{"a1", "a1-later", "b2", "c3"}));
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsPhaseAndCoalescesMissedFirings) {
  std::vector<double> firedAt;
  auto timer = loop.scheduleRepeating(2.0, [&] { firedAt.push_back(clock.now()); });
  double start = clock.now();
  for (int i = 0; i < 4; ++i) advanceAndDrain(1.0);
  ASSERT_EQ(firedAt.size(), 2u);
  EXPECT_DOUBLE_EQ(firedAt[0] - start, 2.0);
  EXPECT_DOUBLE_EQ(firedAt[1] - start, 4.0);

  advanceAndDrain(9.0);  // t = 13: firings at 6..12 collapse into one
  EXPECT_EQ(firedAt.size(), 3u);
  // The next due time follows from the original phase: it is 14, not 13 + 2 = 15.
  advanceAndDrain(1.0);  // t = 14 is the next multiple
  EXPECT_EQ(firedAt.size(), 4u);
  timer.invalidate();
  advanceAndDrain(10.0);
  EXPECT_EQ(firedAt.size(), 4u);
  EXPECT_FALSE(timer.isValid());
}

TEST_F(RunLoopTest, FirstDelayDiffersFromInterval) {
  int fired = 0;
  // The first firing is due at 60 and the second at 60 + 3600 = 3660. The returned handle is
  // dropped, which doesn't cancel the timer.
  loop.scheduleRepeating(60.0, 3600.0, [&] { ++fired; });
  advanceAndDrain(59.0);
  EXPECT_EQ(fired, 0);
  advanceAndDrain(1.0);
  EXPECT_EQ(fired, 1);
  advanceAndDrain(3599.0);
  EXPECT_EQ(fired, 1);
  advanceAndDrain(1.0);
  EXPECT_EQ(fired, 2);
}

TEST_F(RunLoopTest, CancelledWorkAndTimersNeverRun) {
  auto item = loop.asyncAfter(1.2, [&] { events.push_back("restore"); });
  auto timer = loop.scheduleOnce(150.0, [&] { events.push_back("watchdog"); });
  WorkItem posted([&] { events.push_back("posted"); });
  loop.async(posted);
  // The item is already queued when it is cancelled, so the loop has to check for that when it
  // comes to run it.
  posted.cancel();
  item.cancel();
  timer.invalidate();
  advanceAndDrain(200.0);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(item.isCancelled());
}

TEST_F(RunLoopTest, TimerCanInvalidateItselfFromItsCallback) {
  int fired = 0;
  // Declared before it is assigned, so that the callback can capture the handle by reference.
  TimerHandle timer;
  timer = loop.scheduleRepeating(1.0, [&] {
    if (++fired == 3) timer.invalidate();
  });
  for (int i = 0; i < 10; ++i) advanceAndDrain(1.0);
  EXPECT_EQ(fired, 3);
}

TEST_F(RunLoopTest, OneShotTimerIsInvalidAfterFiring) {
  auto timer = loop.scheduleOnce(1.0, [] {});
  EXPECT_TRUE(timer.isValid());
  advanceAndDrain(1.0);
  EXPECT_FALSE(timer.isValid());
}

TEST_F(RunLoopTest, PostedWorkRunsInOrderAndWorkPostedWhileRunningWaitsForNextTurn) {
  loop.async([&] {
    events.push_back("first");
    loop.async([&] { events.push_back("third"); });
  });
  loop.async([&] { events.push_back("second"); });
  // One turn runs only what was queued when it began. Without that limit, work that keeps posting
  // itself would hold up timers and sources.
  EXPECT_TRUE(loop.pumpOnce());
  EXPECT_EQ(events, (std::vector<std::string>{"first", "second"}));
  loop.pumpOnce();
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(RunLoopTest, NestedRunServesTimersAndPostedWork) {
  // A modal loop inside a callback keeps the heartbeat and delayed work going.
  int heartbeats = 0;
  bool modalDone = false;
  auto heartbeat = loop.scheduleRepeating(2.0, [&] { ++heartbeats; });
  // Each tick moves the clock one second and posts itself again, so time passes only while the
  // nested loop is turning. The heartbeat falls due at 2, 4 and 6 seconds, and the work due at 6
  // ends the modal loop.
  std::function<void()> tick = [&] {
    clock.advance(1.0);
    if (!modalDone) loop.async(tick);
  };
  loop.async([&] {
    events.push_back("modal-start");
    loop.asyncAfter(6.0, [&] { modalDone = true; });
    loop.async(tick);
    EXPECT_TRUE(loop.runUntil([&] { return modalDone; }, 30.0));
    events.push_back("modal-end");
  });
  loop.drain();
  EXPECT_EQ(events, (std::vector<std::string>{"modal-start", "modal-end"}));
  EXPECT_EQ(heartbeats, 3);
  heartbeat.invalidate();
}

// What a turn changed is settled before the next wait, with no timer kept
// (an idle loop sleeps); a nested turn inside the observer does not re-enter it.
TEST_F(RunLoopTest, BeforeWaitObserverSeesEachTurnsChangesWithoutATimer) {
  std::vector<int> seen;
  int value = 0;
  int depth = 0;
  int deepest = 0;
  SourceHandle observer = loop.addBeforeWaitObserver([&] {
    deepest = std::max(deepest, ++depth);
    seen.push_back(value);
    // This nested turn reaches the point before a wait as well. Calling the observer again there
    // would take the depth to 2.
    loop.pumpOnce();
    --depth;
  });
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
  loop.async([&] { value = 1; });
  loop.pumpOnce();
  loop.pumpOnce();
  ASSERT_GE(seen.size(), 2u);
  // The first call comes before the posted work has run and sees 0; a later one sees 1.
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 1);
  EXPECT_EQ(deepest, 1);
  observer.cancel();
  const std::size_t before = seen.size();
  loop.pumpOnce();
  EXPECT_EQ(seen.size(), before);
}

TEST_F(RunLoopTest, RepeatingTimerDoesNotReenterItsOwnCallback) {
  int depth = 0;
  int maxDepth = 0;
  int fired = 0;
  auto timer = loop.scheduleRepeating(1.0, [&] {
    ++fired;
    maxDepth = std::max(maxDepth, ++depth);
    // Makes the timer due again while its callback is still running, so the nested drain has to
    // pass it over.
    if (fired == 1) {
      clock.advance(1.0);
      loop.drain();  // nested turn while the timer's callback is on the stack
    }
    --depth;
  });
  advanceAndDrain(1.0);
  EXPECT_EQ(maxDepth, 1);
  timer.invalidate();
}

TEST_F(RunLoopTest, ThrowingCallbackLeavesTheLoopUsable) {
  int fired = 0;
  auto timer = loop.scheduleRepeating(1.0, [&] {
    if (++fired == 1) throw std::runtime_error("boom");
  });
  clock.advance(1.0);
  // The exception leaves through pumpOnce. On its way out the loop must stop being the current
  // one, and the timer must stay scheduled so that it fires a second time below.
  EXPECT_THROW(loop.pumpOnce(), std::runtime_error);
  EXPECT_FALSE(loop.isCurrent());
  advanceAndDrain(1.0);
  EXPECT_EQ(fired, 2);
  timer.invalidate();
}

TEST(RunLoop, AsyncFromOtherThreadsWakesTheLoop) {
  RunLoop loop;
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) loop.async([&] { ++count; });
    });
  }
  for (auto& t : threads) t.join();
  // All four threads are joined, so the stop is queued behind their 4 x 250 = 1000 increments and
  // run() returns after the last one.
  loop.async([&] { loop.stop(); });
  loop.run();
  EXPECT_EQ(count.load(), 1000);
}

TEST(RunLoop, StopFromAnotherThreadEndsRun) {
  RunLoop loop;
  // The stop is posted as work, so it takes effect inside run() even if the thread gets there
  // first.
  std::thread stopper([&] { loop.async([&] { loop.stop(); }); });
  loop.run();
  stopper.join();
  SUCCEED();
}

TEST(RunLoop, StopBeforeRunEndsTheNextRunAtOnce) {
  RunLoop loop;
  // With nothing running, the stop is kept for the next run. If it were lost, run() would not
  // return.
  loop.stop();
  loop.run();
  SUCCEED();
}

// stop ends the innermost level only; stopAll ends a nested runUntil and the
// run under it, and with nothing running, the next run.
TEST(RunLoop, StopAllEndsEveryNestedLevel) {
  RunLoop loop;
  std::vector<std::string> ended;
  // Builds three levels: run() calls this callback, whose runUntil runs the next one, whose own
  // runUntil runs the stopAll. The levels unwind from the inside, so "inner" is recorded before
  // "middle".
  loop.async([&] {
    loop.async([&] {
      loop.runUntil([] { return false; }, 60);
      ended.push_back("inner");
    });
    loop.async([&] { loop.stopAll(); });
    loop.runUntil([] { return false; }, 60);
    ended.push_back("middle");
  });
  // If a level failed to end, this would add "watchdog" to the list after 5 seconds and fail the
  // comparison, well before the 60 second limits.
  TimerHandle guard = loop.scheduleOnce(5, [&] {
    ended.push_back("watchdog");
    loop.stop();
  });
  loop.run();
  guard.invalidate();
  EXPECT_EQ(ended, (std::vector<std::string>{"inner", "middle"}));

  loop.stopAll();
  loop.run();
  SUCCEED();
}

TEST(RunLoop, RunUntilTimesOutOnTheLoopClock) {
  ManualClock clock;
  RunLoop loop(&clock);
  // The timer moves the clock it is scheduled on: each firing adds a second, which makes the next
  // one due. The 10 second timeout is reached without waiting in real time.
  loop.scheduleRepeating(0.0, 1.0, [&] { clock.advance(1.0); });
  EXPECT_FALSE(loop.runUntil([] { return false; }, 10.0));
  EXPECT_GE(clock.now(), 1010.0);
}

TEST(RunLoop, ReadSourceReportsDataAndEndOfFile) {
  RunLoop loop;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string received;
  bool ended = false;
  SourceHandle source;
  source = loop.addReadSource(fds[0], [&] {
    char buf[64];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      received.append(buf, static_cast<std::size_t>(n));
      return;
    }
    ended = true;
    // A pipe at its end stays readable, so without this cancel the source would keep firing.
    source.cancel();
  });
  std::thread writer([&] {
    ASSERT_EQ(write(fds[1], "hello", 5), 5);
    close(fds[1]);
  });
  EXPECT_TRUE(loop.runUntil([&] { return ended; }, 10.0));
  writer.join();
  EXPECT_EQ(received, "hello");
  EXPECT_FALSE(source.isActive());
  close(fds[0]);
}

// A modal loop started inside a read source's callback hears that source
// again only when it was added to be heard there.
TEST(RunLoop, ANestedLoopInsideASourceHearsItOnlyWhenItMayNest) {
  for (SourceNesting nesting : {SourceNesting::notInsideItself, SourceNesting::alsoInsideItself}) {
    SCOPED_TRACE(nesting == SourceNesting::alsoInsideItself ? "also inside itself" : "not inside itself");
    RunLoop loop;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<char> heard;
    bool heardInside = false;
    SourceHandle source = loop.addReadSource(
        fds[0],
        [&] {
          char c = 0;
          if (read(fds[0], &c, 1) != 1) return;
          heard.push_back(c);
          // Only the first byte opens a modal loop; the second must not start another.
          if (c != 'a') return;
          // The second byte comes while the modal loop runs.
          ASSERT_EQ(write(fds[1], "b", 1), 1);
          // If the source may nest, "b" is heard in here and the condition ends the wait.
          // Otherwise the 0.3 seconds run out and "b" stays in the pipe for the outer loop.
          heardInside = loop.runUntil([&] { return heard.size() == 2; }, 0.3);
        },
        nesting);
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    loop.runUntil([&] { return heard.size() == 2; }, 2.0);
    EXPECT_EQ(heardInside, nesting == SourceNesting::alsoInsideItself);
    EXPECT_EQ(heard, (std::vector<char>{'a', 'b'})) << "the outer loop hears what the modal loop did not";
    source.cancel();
    close(fds[0]);
    close(fds[1]);
  }
}

TEST(RunLoop, ProcessExitSourceFiresOnceWithoutReaping) {
  RunLoop loop;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // _exit skips the exit handlers and buffered output that the child copied from the test process.
  if (pid == 0) _exit(7);
  int calls = 0;
  auto source = loop.addProcessExitSource(pid, [&] { ++calls; });
  EXPECT_TRUE(loop.runUntil([&] { return calls > 0; }, 10.0));
  // Another round, so that a repeated call would show up in the count.
  loop.drain();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(source.isActive());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);  // still ours to reap
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(RunLoop, ProcessExitSourceForAGoneProcessFiresAtOnce) {
  RunLoop loop;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(0);
  // The child is reaped before the source is added, so its exit can no longer be observed. The
  // source has to fire anyway, or its owner would wait for ever.
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  bool fired = false;
  loop.addProcessExitSource(pid, [&] { fired = true; });
  EXPECT_TRUE(loop.runUntil([&] { return fired; }, 10.0));
}

TEST(RunLoop, MainOverrideAndCurrent) {
  RunLoop loop;
  {
    MainRunLoopOverride override(loop);
    EXPECT_EQ(&RunLoop::main(), &loop);
    RunLoop* seen = nullptr;
    loop.async([&] { seen = RunLoop::current(); });
    loop.drain();
    EXPECT_EQ(seen, &loop);
    // A loop is current only while it runs its callbacks, so outside the drain it isn't, even
    // though it is the main one.
    EXPECT_FALSE(loop.isCurrent());
  }
  EXPECT_NE(&RunLoop::main(), &loop);
  EXPECT_EQ(RunLoop::current(), nullptr);
}

TEST(RunLoop, DestroyingTheLoopReleasesTimerCallbacks) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> weak = token;
  TimerHandle timer;
  {
    RunLoop loop;
    timer = loop.scheduleRepeating(100.0, [token] {});
    // The callback now holds the last strong reference, so the weak pointer expires only if the
    // loop destroys its callbacks. The handle outlives the loop and must not keep them alive.
    token.reset();
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(timer.isValid());
  timer.invalidate();  // harmless after the loop is gone
}

}  // namespace
}  // namespace tavrin::platform
