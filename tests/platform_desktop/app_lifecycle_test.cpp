#include "platform/desktop/app_lifecycle.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

namespace tavrin::platform {
namespace {

class RecordingDelegate : public ApplicationDelegate {
 public:
  TerminateReply reply = TerminateReply::now;
  std::vector<std::string> calls;

  void applicationDidFinishLaunching() override { calls.push_back("launched"); }
  TerminateReply applicationShouldTerminate() override {
    calls.push_back(AppLifecycle::shared().askedBySignal() ? "should-terminate-signal" : "should-terminate");
    return reply;
  }
  void applicationWillTerminate() override { calls.push_back("will-terminate"); }
  bool applicationShouldHandleReopen(bool visible) override {
    calls.push_back(visible ? "reopen-visible" : "reopen");
    return true;
  }
};

class AppLifecycleTest : public ::testing::Test {
 protected:
  AppLifecycleTest() : override_(loop_) {
    AppLifecycle::shared().reset();
    AppLifecycle::shared().setDelegate(&delegate_);
  }
  ~AppLifecycleTest() override { AppLifecycle::shared().reset(); }

  RunLoop loop_;
  MainRunLoopOverride override_;
  RecordingDelegate delegate_;
};

TEST_F(AppLifecycleTest, RunFinishesLaunchingThenEndsOnTerminate) {
  loop_.async([] { AppLifecycle::shared().terminate(); });
  AppLifecycle::shared().run();
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"launched", "should-terminate", "will-terminate"}));
  EXPECT_TRUE(AppLifecycle::shared().hasTerminated());
  EXPECT_FALSE(AppLifecycle::shared().isRunning());
}

TEST_F(AppLifecycleTest, CancelKeepsRunningAndLaterWaitsForReply) {
  auto& app = AppLifecycle::shared();
  delegate_.reply = TerminateReply::cancel;
  app.terminate();
  EXPECT_FALSE(app.hasTerminated());

  delegate_.reply = TerminateReply::later;
  app.terminate();
  EXPECT_TRUE(app.awaitingTerminateReply());
  app.terminate();  // a second request while waiting is not asked again
  EXPECT_EQ(std::count(delegate_.calls.begin(), delegate_.calls.end(), "should-terminate"), 2);
  app.replyToApplicationShouldTerminate(false);
  EXPECT_FALSE(app.hasTerminated());

  app.terminate();
  app.replyToApplicationShouldTerminate(true);
  EXPECT_TRUE(app.hasTerminated());
  EXPECT_EQ(delegate_.calls.back(), "will-terminate");
}

// SIGTERM, SIGINT and a closed terminal's SIGHUP all end the run through the
// delegate, which knows that no one is there to answer; a quit asked in the
// app is not such a request.
TEST_F(AppLifecycleTest, TerminationSignalsGoThroughTheDelegate) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto& app = AppLifecycle::shared();
    app.reset();
    app.setDelegate(&delegate_);
    delegate_.calls.clear();
    app.handleTerminationSignals();
    loop_.async([signal] { std::raise(signal); });
    app.run();
    EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"launched", "should-terminate-signal", "will-terminate"}));
    EXPECT_FALSE(app.askedBySignal());
  }
  loop_.async([] { AppLifecycle::shared().terminate(); });
  AppLifecycle::shared().reset();
  AppLifecycle::shared().setDelegate(&delegate_);
  delegate_.calls.clear();
  AppLifecycle::shared().run();
  EXPECT_EQ(delegate_.calls.at(1), "should-terminate");
}

// A quit asked from inside a modal loop (a nested run waiting for an answer
// that never comes), by the user or by a signal, ends that loop and every run
// under it: run() returns. A second quit asked while the delegate decides is
// the same quit. The watchdog ends only the outer run, as a fault would leave it.
TEST_F(AppLifecycleTest, AQuitFromInsideAModalLoopEndsEveryLevelOfTheRun) {
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "SIGTERM" : "quit");
    auto& app = AppLifecycle::shared();
    app.reset();
    app.setDelegate(&delegate_);
    delegate_.calls.clear();
    if (bySignal) app.handleTerminationSignals();
    bool modalEnded = false;
    bool watchdog = false;
    loop_.async([&] {
      loop_.async([&] {
        if (bySignal) {
          std::raise(SIGTERM);
        } else {
          app.terminate();
        }
      });
      loop_.runUntil([] { return false; }, 60);
      modalEnded = true;
    });
    TimerHandle guard = loop_.scheduleOnce(5, [&] {
      watchdog = true;
      loop_.stop();
    });
    app.run();
    guard.invalidate();
    EXPECT_TRUE(modalEnded);
    EXPECT_FALSE(watchdog) << "the run under the modal loop went on after the quit";
    EXPECT_TRUE(app.hasTerminated());
    EXPECT_EQ(delegate_.calls.size(), 3U);
    EXPECT_EQ(delegate_.calls.back(), "will-terminate");
    app.stopHandlingTerminationSignals();
  }
}

class AskingDelegate : public RecordingDelegate {
 public:
  TerminateReply applicationShouldTerminate() override {
    AppLifecycle::shared().terminate();  // Control+Q again in the question's own modal loop
    return RecordingDelegate::applicationShouldTerminate();
  }
};

TEST_F(AppLifecycleTest, AQuitAskedWhileTheDelegateDecidesIsTheSameQuit) {
  AskingDelegate asking;
  AppLifecycle::shared().setDelegate(&asking);
  loop_.async([] { AppLifecycle::shared().terminate(); });
  AppLifecycle::shared().run();
  EXPECT_EQ(asking.calls, (std::vector<std::string>{"launched", "should-terminate", "will-terminate"}));
}

// A delegate that asks the person before a quit, in a modal loop that waits
// for an answer; unanswered, the quit is cancelled. A signal asks no one.
class QuestioningDelegate : public RecordingDelegate {
 public:
  std::function<void()> whileAsking;
  TerminateReply applicationShouldTerminate() override {
    RecordingDelegate::applicationShouldTerminate();
    if (AppLifecycle::shared().askedBySignal()) return TerminateReply::now;
    if (whileAsking) RunLoop::main().async(whileAsking);
    const bool answered = RunLoop::main().runUntil([] { return false; }, 60);
    return answered ? TerminateReply::now : TerminateReply::cancel;
  }
};

// SIGTERM while the quit's own question is on screen: the question ends
// unanswered and the signal ends the run, asking no one.
TEST_F(AppLifecycleTest, ASignalDuringTheQuitsQuestionEndsTheRun) {
  QuestioningDelegate asking;
  auto& app = AppLifecycle::shared();
  app.setDelegate(&asking);
  app.handleTerminationSignals();
  asking.whileAsking = [] { std::raise(SIGTERM); };
  bool watchdog = false;
  loop_.async([&app] { app.terminate(); });
  TimerHandle guard = loop_.scheduleOnce(5, [&] {
    watchdog = true;
    loop_.stop();
  });
  app.run();
  guard.invalidate();
  app.stopHandlingTerminationSignals();
  EXPECT_FALSE(watchdog);
  EXPECT_EQ(asking.calls,
            (std::vector<std::string>{"launched", "should-terminate", "should-terminate-signal", "will-terminate"}));
}

TEST_F(AppLifecycleTest, ReopenAsksTheDelegate) {
  auto& app = AppLifecycle::shared();
  EXPECT_TRUE(app.reopen(false));
  EXPECT_EQ(delegate_.calls.back(), "reopen");
}

TEST_F(AppLifecycleTest, ExitHandlerReplacesProcessExit) {
  int status = -1;
  AppLifecycle::shared().setExitHandler([&](int s) { status = s; });
  AppLifecycle::shared().exitProcess(0);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tavrin::platform
