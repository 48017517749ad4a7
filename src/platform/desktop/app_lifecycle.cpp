#include "platform/desktop/app_lifecycle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

namespace tavrin::platform {

namespace {

// Written by the signal handler, read on the main run loop.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int signalNumber) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  if (signalPipe[1] >= 0) {
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
  }
  errno = saved;
}

void drainPipe(int fd) {
  unsigned char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

AppLifecycle& AppLifecycle::shared() {
  static AppLifecycle lifecycle;
  return lifecycle;
}

void AppLifecycle::run() {
  if (running_) return;
  running_ = true;
  terminated_ = false;
  // Launching finishes before any posted work runs, as the platform does it.
  if (delegate_ != nullptr) delegate_->applicationDidFinishLaunching();
  RunLoop& loop = RunLoop::main();
  while (running_) loop.run();
}

void AppLifecycle::terminate() {
  // A quit asked while the delegate still decides (from a modal loop its
  // question runs) is the same quit.
  if (awaitingReply_ || terminated_ || deciding_) return;
  deciding_ = true;
  const TerminateReply reply = delegate_ ? delegate_->applicationShouldTerminate() : TerminateReply::now;
  deciding_ = false;
  // A signal that ended the delegate's question is asked again as a signal.
  if (reply == TerminateReply::cancel && std::exchange(signalWhileDeciding_, false)) return terminateUnattended();
  signalWhileDeciding_ = false;
  if (reply == TerminateReply::cancel) return;
  if (reply == TerminateReply::later) {
    awaitingReply_ = true;
    return;
  }
  finishTermination();
}

void AppLifecycle::terminateUnattended() {
  if (deciding_) {
    // No one may be there to answer the question on screen: its loop ends
    // unanswered, and the signal is asked once the delegate has decided.
    signalWhileDeciding_ = true;
    RunLoop::main().stop();
    return;
  }
  askedBySignal_ = true;
  terminate();
  askedBySignal_ = false;
}

void AppLifecycle::replyToApplicationShouldTerminate(bool shouldTerminate) {
  if (!awaitingReply_) return;
  awaitingReply_ = false;
  if (shouldTerminate) finishTermination();
}

void AppLifecycle::finishTermination() {
  if (terminated_) return;
  terminated_ = true;
  if (delegate_ != nullptr) delegate_->applicationWillTerminate();
  running_ = false;
  // A quit from inside a modal loop ends that loop and every run under it:
  // the process ends whatever was open.
  RunLoop::main().stopAll();
}

bool AppLifecycle::reopen(bool hasVisibleWindows) {
  if (delegate_ == nullptr) return true;
  return delegate_->applicationShouldHandleReopen(hasVisibleWindows);
}

void AppLifecycle::handleTerminationSignals() {
  if (signalPipe[0] < 0) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A closed terminal or a logout ends the run as a quit does, not mid-take.
    ::sigaction(SIGHUP, &action, nullptr);
  }
  if (signalSource_.isActive()) return;
  signalSource_ = RunLoop::main().addReadSource(signalPipe[0], [this] {
    drainPipe(signalPipe[0]);
    terminateUnattended();
  });
}

void AppLifecycle::stopHandlingTerminationSignals() { signalSource_.cancel(); }

void AppLifecycle::exitProcess(int status) {
  if (exitHandler_) {
    exitHandler_(status);
    return;
  }
  std::exit(status);
}

void AppLifecycle::reset() {
  delegate_ = nullptr;
  currentEvent_ = {};
  running_ = false;
  terminated_ = false;
  awaitingReply_ = false;
  deciding_ = false;
  signalWhileDeciding_ = false;
  askedBySignal_ = false;
  exitHandler_ = nullptr;
  signalSource_.cancel();
}

}  // namespace tavrin::platform
