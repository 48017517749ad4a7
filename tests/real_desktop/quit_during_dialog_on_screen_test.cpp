// Quitting while one of the application's modal dialogs is on screen: the
// whole application, launched through its lifecycle on a private Xvfb with
// the dialogs answered by the X server's own (XAlertRunner, as the real
// desktop installs it). Control+Q pressed by a person in the dialog, or a
// SIGTERM while it waits, ends the dialog's loop and the run under it, and
// the instance lock is still held when the run has ended. A SIGTERM while
// the quit itself asks its question ends the run too.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "capture/pcm16_wav.h"
#include "controller/instance_lock.h"
#include "platform/desktop/app_lifecycle.h"
#include "platform/x11/x_alert_runner.h"
#include "real_desktop_app_fixture.h"

namespace tavrin::testing {
namespace {

class QuitDuringDialogOnScreenTest : public RealDesktopAppFixture {
 protected:
  void TearDown() override {
    platform::AppLifecycle::shared().reset();
    RealDesktopAppFixture::TearDown();
  }
};

struct QuitCase {
  const char* name;
  const char* action;  // the action that opens the dialog
  const char* title;   // its message
  bool bySignal;       // SIGTERM instead of Control+Q
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitDuringDialogTable : public QuitDuringDialogOnScreenTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitDuringDialogTable, TheQuitEndsTheDialogAndTheRunUnderItAndKeepsTheLock) {
  const QuitCase& c = GetParam();
  assemble({"tavrin"}, std::string("test.quit.dialog.") + c.name);
  platform::x11::XAlertRunner alerts(*server_);
  auto& lifecycle = platform::AppLifecycle::shared();
  lifecycle.reset();
  lifecycle.setDelegate(controller_.get());
  platform::Application::shared().setDefaultTarget(&controller_->presenter().target());
  if (c.bySignal) lifecycle.handleTerminationSignals();

  bool quitAsked = false;
  bool dialogShown = false;
  bool watchdog = false;
  loop_.async([&] { controller_->perform(c.action); });
  // The person waits for the dialog to be on screen with the keyboard, then quits.
  platform::TimerHandle person = loop_.scheduleRepeating(0.1, [&] {
    platform::Window* shown = alerts.shownWindow();
    platform::x11::XWindowHost* host = shown ? server_->hostFor(*shown) : nullptr;
    if (quitAsked || !host || !host->isMapped() || !shown->isKeyWindow()) return;
    if (!dialogShown) {
      dialogShown = true;
      return;  // one more turn: the dialog has its focus
    }
    quitAsked = true;
    if (c.bySignal) {
      ::kill(::getpid(), SIGTERM);
    } else {
      key(XK_q, ControlMask);
    }
  });
  // With the fault only the dialog's loop ends; this ends the run under it.
  platform::TimerHandle guard = loop_.scheduleOnce(30, [&] {
    watchdog = true;
    loop_.stop();
  });
  lifecycle.run();
  person.invalidate();
  guard.invalidate();
  if (c.bySignal) lifecycle.stopHandlingTerminationSignals();

  EXPECT_TRUE(dialogShown) << "the dialog never came on screen";
  EXPECT_TRUE(quitAsked);
  EXPECT_FALSE(watchdog) << "the run went on after the quit";
  EXPECT_TRUE(lifecycle.hasTerminated());
  ASSERT_FALSE(platform::Alert::history().empty());
  EXPECT_EQ(platform::Alert::history().back().messageText, c.title);
  EXPECT_EQ(platform::Alert::history().back().response, platform::ModalResponse::abort);
  // The run has ended, and the lock is still this instance's: a start now is refused.
  EXPECT_GE(controller_->launch.singletonLock, 0);
  const InstanceLockAttempt second = acquireInstanceLock(controller_->lockFolder());
  EXPECT_EQ(second.outcome, InstanceLockAttempt::Outcome::lockHeld);
  log_->flushSync();
  const std::string events = readFile(log_->directory() / DiagnosticsLog::fileName);
  EXPECT_NE(events.find("app       quit "), std::string::npos) << events;
  EXPECT_NE(events.find("app       exit"), std::string::npos) << events;
  // No dialog opens once the application has ended.
  platform::Alert late;
  late.messageText = "After the end";
  late.addButton("Close");
  EXPECT_EQ(late.runModal(), platform::ModalResponse::abort);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, QuitDuringDialogTable,
    ::testing::Values(QuitCase{"HistoryControlQ", "showHistory", "History", false},
                      QuitCase{"LicencesControlQ", "showAboutLicenses", "Tavrin · Licences and credits", false},
                      QuitCase{"HistorySigterm", "showHistory", "History", true}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

// The quit's own question ("Quit and discard session recording?") on screen
// when a SIGTERM comes: no one may be there to answer, so the question ends
// unanswered, the signal ends the run, and the recording is kept, not lost.
TEST_F(QuitDuringDialogOnScreenTest, ASigtermWhileTheQuitAsksEndsTheRunAndKeepsTheSessionRecording) {
  assemble({"tavrin"}, "test.quit.dialog.question");
  platform::x11::XAlertRunner alerts(*server_);
  auto& lifecycle = platform::AppLifecycle::shared();
  lifecycle.reset();
  lifecycle.setDelegate(controller_.get());
  lifecycle.handleTerminationSignals();
  const std::filesystem::path audio = home_ / "tmp" / "vemo-recording-session" / "audio.wav";
  const auto header = pcm16WAVHeader(16000, 16000);
  writeFile(audio, std::string(header.begin(), header.end()) + std::string(32000, '\x10'));
  controller_->recovery.keptForSession(audio);

  bool signalled = false;
  bool watchdog = false;
  loop_.async([&] { controller_->perform("quit"); });
  platform::TimerHandle person = loop_.scheduleRepeating(0.1, [&] {
    platform::Window* shown = alerts.shownWindow();
    platform::x11::XWindowHost* host = shown ? server_->hostFor(*shown) : nullptr;
    if (signalled || !host || !host->isMapped()) return;
    signalled = true;
    ::kill(::getpid(), SIGTERM);
  });
  platform::TimerHandle guard = loop_.scheduleOnce(30, [&] {
    watchdog = true;
    loop_.stop();
  });
  lifecycle.run();
  person.invalidate();
  guard.invalidate();
  lifecycle.stopHandlingTerminationSignals();

  EXPECT_TRUE(signalled) << "the question never came on screen";
  EXPECT_FALSE(watchdog) << "the signal did not end the run";
  EXPECT_TRUE(lifecycle.hasTerminated());
  ASSERT_FALSE(platform::Alert::history().empty());
  EXPECT_EQ(platform::Alert::history().front().messageText, "Quit and discard session recording?");
  EXPECT_EQ(platform::Alert::history().front().response, platform::ModalResponse::abort);
  log_->flushSync();
  const std::string events = readFile(log_->directory() / DiagnosticsLog::fileName);
  EXPECT_NE(events.find("session_audio_discarded=false"), std::string::npos) << events;
  EXPECT_NE(events.find("recovery  quit-kept id=session store=recovery"), std::string::npos) << events;
}

}  // namespace
}  // namespace tavrin::testing
