// The checked thread rules: ThreadChecker binds to the first thread that uses
// its owner and aborts (debug builds) on a call from any other; Guarded<T>
// hands out its value only under its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "platform/guarded.h"
#include "platform/thread_checker.h"

namespace tavrin::platform {
namespace {

void callFromAnotherThread(const ThreadChecker& checker) {
  std::thread other([&] { checker.check("the test object"); });
  other.join();
}

TEST(ThreadChecker, TheBoundThreadMayCallAgainAndAgain) {
  ThreadChecker checker;
  for (int i = 0; i < 3; ++i) checker.check("the test object");
  SUCCEED();
}

TEST(ThreadCheckerDeathTest, ACallFromASecondThreadAbortsInDebugBuilds) {
  if (!ThreadChecker::enabled) {
    // Release builds compile the check away: the call returns and costs nothing.
    static_assert(ThreadChecker::enabled || sizeof(ThreadChecker) == 1);
    ThreadChecker checker;
    checker.check();
    callFromAnotherThread(checker);
    return;
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ThreadChecker checker;
        checker.check("the test object");
        callFromAnotherThread(checker);
      },
      "the test object used from a thread it does not belong to");
}

TEST(ThreadCheckerDeathTest, TheFirstCallerBindsEvenWhenItIsNotTheCreator) {
  if (!ThreadChecker::enabled) {
    ThreadChecker checker;
    callFromAnotherThread(checker);
    checker.check();  // compiled out: no abort
    return;
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ThreadChecker checker;
        callFromAnotherThread(checker);  // binds to the other thread
        checker.check("the test object");
      },
      "used from a thread it does not belong to");
}

TEST(ThreadChecker, DetachLetsAnotherThreadTakeOver) {
  ThreadChecker checker;
  checker.check();
  checker.detach();
  callFromAnotherThread(checker);
  checker.detach();
  checker.check();
  SUCCEED();
}

TEST(Guarded, ConcurrentUpdatesThroughTheHandleAreNotLost) {
  Guarded<std::vector<int>> values;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        auto locked = values.lock();
        // Read-modify-write under one lock: a torn update would lose entries.
        const auto size = locked->size();
        locked->resize(size + 1, t);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(values.with([](const std::vector<int>& v) { return v.size(); }), 4000u);
}

TEST(Guarded, AHandleHoldsTheLockUntilItGoes) {
  Guarded<int> value(1);
  std::atomic<bool> written{false};
  std::thread writer;
  {
    auto locked = value.lock();
    writer = std::thread([&] {
      *value.lock() = 2;
      written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written.load());  // still blocked on our handle
    EXPECT_EQ(*locked, 1);
  }
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_EQ(*value.lock(), 2);
}

TEST(Guarded, ConstAccessIsReadOnlyAndWaitReleasesTheLock) {
  const Guarded<int> constant(7);
  static_assert(std::is_same_v<decltype(*constant.lock()), const int&>);
  EXPECT_EQ(*constant.lock(), 7);

  Guarded<bool> ready(false);
  std::condition_variable changed;
  std::thread setter([&] {
    *ready.lock() = true;
    changed.notify_all();
  });
  auto locked = ready.lock();
  locked.wait(changed, [](bool value) { return value; });
  EXPECT_TRUE(*locked);
  setter.join();
}

TEST(Guarded, RecursiveMutexAllowsNestedLocking) {
  Guarded<int, std::recursive_mutex> value(0);
  auto outer = value.lock();
  auto inner = value.lock();
  *inner = 5;
  EXPECT_EQ(*outer, 5);
}

}  // namespace
}  // namespace tavrin::platform
