/*
 * Exercises serial and global queues, dispatch groups, semaphores, and the source that turns
 * pressure-stall figures into level events. Work posted to a queue runs on another thread, so the
 * checks first meet it through flush, a semaphore or a group wait. Timer and polling checks use a
 * ManualClock instead of sleeping: advance the clock, then flush the queue or drain the loop, then
 * look at the result. The memory-pressure fixture adds a temporary folder in place of the real
 * file tree, so a new stall figure is just a file write followed by a clock step.
 */
#include "platform/dispatch.h"
#include "platform/memory_pressure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

TEST(SerialQueue, RunsWorkInOrderOnOneThread) {
  SerialQueue queue("test.serial");
  std::vector<int> order;
  // Plain variables suffice for worker and order, because only queued work touches them until
  // flush has returned.
  std::thread::id worker;
  std::atomic<bool> oneThread{true};
  for (int i = 0; i < 200; ++i) {
    queue.async([&, i] {
      // The first item records the thread and the later 199 compare against it, which relies on
      // item 0 running first.
      if (i == 0) worker = std::this_thread::get_id();
      if (std::this_thread::get_id() != worker) oneThread = false;
      order.push_back(i);
    });
  }
  queue.flush();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(oneThread);
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, SyncFromItselfRunsInPlace) {
  SerialQueue queue("test.sync");
  int value = 0;
  queue.sync([&] {
    EXPECT_TRUE(queue.isCurrent());
    // The outer block already occupies the queue's only thread. If the inner sync queued its block
    // and waited, it would wait for itself and hang.
    queue.sync([&] { value = 42; });
  });
  EXPECT_EQ(value, 42);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, DestructionRunsQueuedWork) {
  std::atomic<int> ran{0};
  {
    SerialQueue queue("test.drain");
    // The closing brace destroys the queue with items possibly still pending. The counter is
    // declared outside that scope, so it outlives the work that increments it.
    for (int i = 0; i < 50; ++i) queue.async([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 50);
}

TEST(SerialQueue, WaitUntilIdleSeesBlockedWork) {
  SerialQueue queue("test.idle");
  DispatchSemaphore release;
  // This item holds the queue busy until the signal below, so the short wait must run out and the
  // long one must succeed.
  queue.async([&] { release.wait(); });
  EXPECT_FALSE(queue.waitUntilIdle(0.05));
  release.signal();
  EXPECT_TRUE(queue.waitUntilIdle(10.0));
}

TEST(SerialQueue, TimerOnAManualClockFiresWhenAdvanced) {
  ManualClock clock;
  SerialQueue queue("test.timer", &clock);
  std::atomic<int> fired{0};
  // With a first delay and an interval of 2.0, the timer is due at 2 and 4. The clock is stepped
  // to 2, 3 and 4, giving counts of 1, 1 and 2.
  auto timer = queue.scheduleRepeating(2.0, 2.0, [&] { ++fired; });
  queue.flush();
  EXPECT_EQ(fired.load(), 0);
  clock.advance(2.0);
  queue.flush();  // work posted after the advance runs after the due timer
  EXPECT_EQ(fired.load(), 1);
  clock.advance(1.0);
  queue.flush();
  EXPECT_EQ(fired.load(), 1);
  clock.advance(1.0);
  queue.flush();
  EXPECT_EQ(fired.load(), 2);
  timer.invalidate();
  // Ten seconds would cover five more intervals, so an unchanged count shows that invalidation
  // stopped the timer.
  clock.advance(10.0);
  queue.flush();
  EXPECT_EQ(fired.load(), 2);
}

TEST(SerialQueue, DelayedItemCanBeCancelled) {
  ManualClock clock;
  SerialQueue queue("test.after", &clock);
  std::atomic<int> fired{0};
  // The weights 1 and 10 make the sum tell which items ran: 1 means only the kept one, 10 only the
  // dropped one, 11 both.
  auto kept = queue.asyncAfter(1.0, [&] { fired += 1; });
  auto dropped = queue.asyncAfter(1.0, [&] { fired += 10; });
  dropped.cancel();
  clock.advance(1.0);
  queue.flush();
  EXPECT_EQ(fired.load(), 1);
}

TEST(GlobalQueue, BlockingWorkDoesNotStarveTheRest) {
  // More blocked items than a fixed pool would have threads.
  DispatchSemaphore release;
  DispatchGroup blocked;
  for (int i = 0; i < 12; ++i) blocked.async(globalQueue(QoS::utility), [&] { release.wait(); });
  DispatchSemaphore done;
  globalQueue(QoS::userInitiated).async([&] { done.signal(); });
  EXPECT_TRUE(done.waitFor(10.0));
  // One signal is needed for each of the twelve waiters. The group wait after it also keeps the
  // semaphore alive until the blocks that hold it by reference have finished.
  for (int i = 0; i < 12; ++i) release.signal();
  EXPECT_TRUE(blocked.waitFor(10.0));
}

TEST(DispatchGroup, WaitTimesOutWhileMembersRemain) {
  DispatchGroup group;
  group.enter();
  EXPECT_FALSE(group.waitFor(0.02));
  group.leave();
  // A timeout of zero only asks whether the group is empty now.
  EXPECT_TRUE(group.waitFor(0.0));
  group.leave();  // unmatched: ignored
  EXPECT_TRUE(group.waitFor(0.0));
}

TEST(DispatchGroup, NotifyRunsOnTheMainLoopOnceEmpty) {
  ManualClock clock;
  RunLoop loop(&clock);
  // While the override exists, work sent to mainQueue() lands on this loop, which the test thread
  // drives itself with runUntil.
  MainRunLoopOverride override(loop);
  DispatchGroup group;
  std::atomic<int> finished{0};
  bool notified = false;
  for (int i = 0; i < 5; ++i) group.async(globalQueue(), [&] { ++finished; });
  group.notify(mainQueue(), [&] {
    EXPECT_TRUE(loop.isCurrent());
    // Seeing 5 here shows that the notification waited for each of the five members, not just for
    // the first to leave.
    EXPECT_EQ(finished.load(), 5);
    notified = true;
  });
  EXPECT_TRUE(loop.runUntil([&] { return notified; }, 10.0));
}

TEST(DispatchGroup, NotifyOnAnEmptyGroupRunsSoon) {
  DispatchGroup group;
  SerialQueue queue("test.notify");
  bool ran = false;
  group.notify(queue, [&] { ran = true; });
  // The notification has to be on the queue by the time notify returns, otherwise this flush could
  // finish before it.
  queue.flush();
  EXPECT_TRUE(ran);
}

TEST(DispatchSemaphore, CountsSignalsAndTimesOut) {
  // The initial count of 1 satisfies the first wait and leaves zero, so the second times out until
  // another thread signals.
  DispatchSemaphore sem(1);
  EXPECT_TRUE(sem.waitFor(0));
  EXPECT_FALSE(sem.waitFor(0.02));
  std::thread signaller([&] { sem.signal(); });
  EXPECT_TRUE(sem.waitFor(10.0));
  signaller.join();
}

TEST(MemoryPressure, LevelsFromStallFigures) {
  struct Case {
    const char* text;
    std::optional<MemoryPressureLevel> expected;
  };
  // Levels follow the avg10 figures: 12.50 with 2.00 is a warning, 60.00 with 31.00 is critical.
  // Text without a usable figure gives no level at all, which is distinct from normal.
  const Case cases[] = {
      {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
       MemoryPressureLevel::normal},
      {"some avg10=12.50 avg60=1.00 avg300=0.00 total=9\nfull avg10=2.00 avg60=0.00 avg300=0.00 total=1\n",
       MemoryPressureLevel::warning},
      {"some avg10=60.00 avg60=1.00 avg300=0.00 total=9\nfull avg10=31.00 avg60=0.00 avg300=0.00 total=1\n",
       MemoryPressureLevel::critical},
      {"some avg10=3.00 avg60=0 avg300=0 total=0\n", MemoryPressureLevel::normal},  // older kernels: no full line
      {"", std::nullopt},
      {"some avg10=abc\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(memoryPressureLevelFromPsi(c.text), c.expected) << c.text;
  EXPECT_STREQ(memoryPressureLevelName(MemoryPressureLevel::critical), "critical");
}

// A machine whose pressure-stall file the test writes.
class MemoryPressureSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "proc/pressure");
    // Starting from zero stall gives a source a normal level to begin with.
    write(0, 0);
  }
  void write(double some, double full) {
    testing::writeFile(dir / "proc/pressure/memory",
                       "some avg10=" + std::to_string(some) + " avg60=0 avg300=0 total=0\nfull avg10=" +
                           std::to_string(full) + " avg60=0 avg300=0 total=0\n");
  }
  testing::TempDir dir;
  // Members are built in declaration order, so dir must stay above machine and clock above loop.
  std::shared_ptr<const SystemFactsSource> machine =
      std::make_shared<const SystemFactsSource>(dir.path(), SystemFactsSource::Uname{"6.1.0", "x86_64"});
  ManualClock clock;
  RunLoop loop{&clock};
  std::vector<MemoryPressureLevel> seen;
};

TEST_F(MemoryPressureSourceTest, ReportsChangesOnTheLoopOnly) {
  MemoryPressureSource source(machine, loop, 5.0);
  source.setEventHandler([&](MemoryPressureLevel level) {
    EXPECT_TRUE(loop.isCurrent());
    seen.push_back(level);
  });
  source.resume();
  loop.drain();
  EXPECT_TRUE(seen.empty());  // normal at start is no event

  // Four readings give three events: 20 raises a warning, 30 is still a warning and stays silent,
  // 50 with 20 is critical, and zero returns to normal.
  const std::pair<double, double> figures[] = {{20, 0}, {30, 0}, {50, 20}, {0, 0}};
  for (const auto& [some, full] : figures) {
    write(some, full);
    clock.advance(5.0);
    loop.drain();
  }
  EXPECT_EQ(seen, (std::vector<MemoryPressureLevel>{MemoryPressureLevel::warning, MemoryPressureLevel::critical,
                                                     MemoryPressureLevel::normal}));
  source.cancel();
  // A critical figure would be a change from normal, so silence here can only come from the
  // cancel.
  write(50, 20);
  clock.advance(5.0);
  loop.drain();
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(MemoryPressureSourceTest, PollsTheStallFileOnTheLoopClock) {
  MemoryPressureSource source(machine, loop, 5.0);
  source.setEventHandler([&](MemoryPressureLevel level) { seen.push_back(level); });
  source.resume();
  loop.drain();
  write(50, 20);
  // Four seconds fall short of the 5.0 interval. The further 1.0 completes it, and only then is
  // the new figure noticed.
  clock.advance(4.0);
  loop.drain();
  EXPECT_TRUE(seen.empty());
  clock.advance(1.0);
  loop.drain();
  EXPECT_EQ(seen, (std::vector<MemoryPressureLevel>{MemoryPressureLevel::critical}));
  EXPECT_EQ(source.level(), MemoryPressureLevel::critical);
}

TEST_F(MemoryPressureSourceTest, TheLevelIsReadFromTheMachinesOwnFile) {
  EXPECT_EQ(currentMemoryPressureLevel(*machine), MemoryPressureLevel::normal);
  write(50, 20);
  EXPECT_EQ(currentMemoryPressureLevel(*machine), MemoryPressureLevel::critical);
  // A machine with no stall file counts as normal, not as an error.
  const SystemFactsSource without(std::map<std::string, std::string>{}, {"6.1.0", "x86_64"});
  EXPECT_EQ(currentMemoryPressureLevel(without), MemoryPressureLevel::normal);
}

}  // namespace
}  // namespace tavrin::platform
