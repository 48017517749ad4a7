// The application's life: its delegate, finishing launching, the event loop,
// termination with the delegate's three replies, reopening and process exit.
// (Activation policy, appearance and windows live on platform::Application.)
// `run()` tells the delegate that launching has finished, then runs the main
// run loop until the application terminates. `terminate()` asks the delegate:
// now ends the run after will-terminate, cancel keeps running, later waits for
// `replyToApplicationShouldTerminate`. The end stops every level of the main
// run loop, modal loops included, so `run()` returns whatever was open; modal
// loops asked for after it answer at once. SIGTERM, SIGINT and SIGHUP can be
// routed into the same path through a self-pipe that the main run loop reads;
// while the delegate answers such a request, `askedBySignal()` is true, since
// no one is there to answer a question. A signal while the delegate asks its
// own question ends that question's loop unanswered and is asked again.
#pragma once

#include "platform/keyboard/key_event.h"

#include <cstdint>
#include <functional>

#include "platform/run_loop.h"

namespace tavrin::platform {

enum class TerminateReply { cancel = 0, now = 1, later = 2 };

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching() {}
  virtual TerminateReply applicationShouldTerminate() { return TerminateReply::now; }
  virtual void applicationWillTerminate() {}
  virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) {
    (void)hasVisibleWindows;
    return true;
  }
};

// The event being handled, as far as actions ask about it.
struct ApplicationEvent {
  enum class Type { none, leftMouseUp, rightMouseUp, keyDown, other };
  static constexpr std::uint64_t shiftKey = ModifierFlag::shift;
  static constexpr std::uint64_t controlKey = ModifierFlag::control;
  static constexpr std::uint64_t optionKey = ModifierFlag::option;
  static constexpr std::uint64_t commandKey = ModifierFlag::command;

  Type type = Type::none;
  std::uint64_t modifierFlags = 0;
};

class AppLifecycle {
 public:
  static AppLifecycle& shared();

  void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
  ApplicationDelegate* delegate() const { return delegate_; }

  const ApplicationEvent& currentEvent() const { return currentEvent_; }
  void setCurrentEvent(ApplicationEvent event) { currentEvent_ = event; }

  // Finishes launching and runs the main run loop until the application ends.
  void run();
  bool isRunning() const { return running_; }
  bool hasTerminated() const { return terminated_; }

  // Asks the delegate and acts on its reply.
  void terminate();
  // The same with no one at the screen to answer a question (a signal, the
  // end of a desktop script), as a signal asks it.
  void terminateUnattended();
  // Whether the request being answered came with no one at the screen.
  bool askedBySignal() const { return askedBySignal_; }
  // Answers a `later` reply: true terminates, false keeps running.
  void replyToApplicationShouldTerminate(bool shouldTerminate);
  bool awaitingTerminateReply() const { return awaitingReply_; }

  // The user opened the application again while it runs.
  bool reopen(bool hasVisibleWindows);

  // Routes SIGTERM, SIGINT and SIGHUP into `terminate()` on the main run loop.
  void handleTerminationSignals();
  void stopHandlingTerminationSignals();

  // Ends the process at once (a refused second launch). Tests replace it.
  void exitProcess(int status);
  void setExitHandler(std::function<void(int)> handler) { exitHandler_ = std::move(handler); }

  // Back to construction state (tests).
  void reset();

 private:
  void finishTermination();

  ApplicationDelegate* delegate_ = nullptr;
  ApplicationEvent currentEvent_;
  bool running_ = false;
  bool terminated_ = false;
  bool awaitingReply_ = false;
  bool deciding_ = false;
  bool signalWhileDeciding_ = false;
  bool askedBySignal_ = false;
  std::function<void(int)> exitHandler_;
  SourceHandle signalSource_;
};

}  // namespace tavrin::platform
