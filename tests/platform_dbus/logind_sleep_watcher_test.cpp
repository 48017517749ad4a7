// Sleep and wake from logind, against a fake logind on a private bus: the
// watcher holds a delay inhibitor while awake, runs the sleep hook before it
// lets go of it, and takes a new one after wake.
#include "platform/dbus/logind_sleep_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform_dbus/fake_logind.h"
#include "platform_dbus/private_bus.h"

namespace tavrin::platform::dbus {
namespace {

// Serves the watcher on this thread until `done` or 10 s.
bool serveUntil(LogindSleepWatcher& watcher, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    watcher.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(LogindSleepWatcherTest, SleepRunsTheHookBeforeTheInhibitorGoesAndWakeTakesANewOne) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  FakeLogind logind(bus.address());
  std::vector<std::string> events;
  LogindSleepWatcher::Hooks hooks;
  hooks.willSleep = [&] { events.push_back(logind.released(0) ? "sleep after release" : "sleep while held"); };
  hooks.didWake = [&] { events.push_back("wake"); };
  auto watcher = LogindSleepWatcher::start(hooks, bus.address());
  ASSERT_TRUE(watcher) << watcher.error().message;
  auto& w = **watcher;
  ASSERT_TRUE(serveUntil(w, [&] { return w.holdsInhibitor(); }));
  EXPECT_EQ(logind.inhibitCalls(), 1);
  EXPECT_EQ(logind.lastRequest(), "sleep/delay");

  logind.prepareForSleep(true);
  ASSERT_TRUE(serveUntil(w, [&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"sleep while held"});
  EXPECT_FALSE(w.holdsInhibitor());
  EXPECT_TRUE(serveUntil(w, [&] { return logind.released(0); })) << "the inhibitor was kept after the sleep";

  logind.prepareForSleep(false);
  ASSERT_TRUE(serveUntil(w, [&] { return events.size() == 2 && w.holdsInhibitor(); }));
  EXPECT_EQ(events.back(), "wake");
  EXPECT_EQ(logind.inhibitCalls(), 2);
  EXPECT_FALSE(logind.released(1));

  // Gone with the watcher: logind stops waiting for us.
  watcher->reset();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!logind.released(1) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(logind.released(1));
}

TEST(LogindSleepWatcherTest, ARefusedInhibitorIsSaidOnceAndSleepAndWakeStillArrive) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  FakeLogind logind(bus.address(), false);
  int sleeps = 0;
  int wakes = 0;
  ::testing::internal::CaptureStderr();
  auto watcher = LogindSleepWatcher::start({[&] { ++sleeps; }, [&] { ++wakes; }}, bus.address());
  ASSERT_TRUE(watcher) << watcher.error().message;
  auto& w = **watcher;
  ASSERT_TRUE(serveUntil(w, [&] { return logind.asked() == 1; }));
  w.pump();
  logind.prepareForSleep(true);
  logind.prepareForSleep(false);
  EXPECT_TRUE(serveUntil(w, [&] { return sleeps == 1 && wakes == 1; }));
  // The second refusal, after wake, is not said again.
  EXPECT_TRUE(serveUntil(w, [&] { return logind.asked() == 2; })) << logind.asked();
  w.pump();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(w.holdsInhibitor());
  EXPECT_EQ(said, "tavrin: sleep: logind gave no sleep inhibitor (not allowed); a take may not be kept\n");
}

}  // namespace
}  // namespace tavrin::platform::dbus
