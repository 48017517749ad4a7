/*
 * Delays the computer's sleep until a hook has run, using a logind inhibitor on the system bus.
 * The inhibitor is a file descriptor: while it is open logind holds the sleep back, and closing it
 * lets the sleep go on. The cycle is inhibit, the sleep signal, willSleep, release, then didWake
 * and inhibit again. If logind gives no inhibitor, the hooks still follow its signal, but sleep
 * does not wait for them.
 */
#include "platform/dbus/logind_sleep_watcher.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>

namespace tavrin::platform::dbus {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kWhy = "Keeping the recording before the computer sleeps";

LogindSleepWatcher& watcherOf(void* data) { return *static_cast<LogindSleepWatcher*>(data); }

}  // namespace

struct LogindSleepWatcher::Callbacks {
  static int onPrepareForSleep(sd_bus_message* message, void* data, sd_bus_error*) {
    // sd-bus reads a "b" into an int, not a bool, so the variable must have that size.
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) >= 0) watcherOf(data).prepareForSleep(sleeping != 0);
    return 0;
  }
  static int onInhibitReply(sd_bus_message* reply, void* data, sd_bus_error*) {
    watcherOf(data).inhibited(reply);
    return 0;
  }
};

Result<std::unique_ptr<LogindSleepWatcher>> LogindSleepWatcher::start(Hooks hooks, const std::string& address) {
  std::unique_ptr<LogindSleepWatcher> watcher(new LogindSleepWatcher(std::move(hooks)));
  int r = 0;
  if (address.empty()) {
    r = sd_bus_open_system(&watcher->bus_);
  } else {
    r = sd_bus_new(&watcher->bus_);
    if (r >= 0) r = sd_bus_set_address(watcher->bus_, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(watcher->bus_, 1);
    if (r >= 0) r = sd_bus_start(watcher->bus_);
  }
  // On an early return the watcher's destructor closes whatever part of the connection was set up.
  if (r < 0) return Error{"DBus", -r, "no system bus"};
  // The value is in microseconds, so a call left unanswered for 2 seconds comes back as an error
  // reply.
  sd_bus_set_method_call_timeout(watcher->bus_, 2000000);
  r = sd_bus_match_signal(watcher->bus_, &watcher->signalSlot_, kLogind, kManagerPath, kManager, "PrepareForSleep",
                          &Callbacks::onPrepareForSleep, watcher.get());
  if (r < 0) return Error{"DBus", -r, "the system bus refused to pass on logind's sleep signal"};
  LogindSleepWatcher* raw = watcher.get();
  watcher->source_ = RunLoop::main().addReadSource(sd_bus_get_fd(watcher->bus_), [raw] { raw->pump(); });
  watcher->inhibit();
  watcher->pump();
  return watcher;
}

LogindSleepWatcher::~LogindSleepWatcher() {
  source_.cancel();
  release();
  sd_bus_slot_unref(inhibitCall_);
  sd_bus_slot_unref(signalSlot_);
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

void LogindSleepWatcher::pump() {
  while (sd_bus_process(bus_, nullptr) > 0) {
  }
  // The run loop source waits only for reading, so calls queued by the handlers, such as a new
  // Inhibit after waking, are pushed out here.
  sd_bus_flush(bus_);
}

// Asks for the delay inhibitor without waiting: the reply is served by the loop.
void LogindSleepWatcher::inhibit() {
  // At most one inhibitor is held or asked for at a time; a second descriptor would overwrite the
  // first and leave it open, holding up sleep.
  if (inhibitor_ >= 0 || inhibitCall_ != nullptr) return;
  const int r = sd_bus_call_method_async(bus_, &inhibitCall_, kLogind, kManagerPath, kManager, "Inhibit",
                                         &Callbacks::onInhibitReply, this, "ssss", "sleep", "Tavrin", kWhy,
                                         "delay");
  if (r < 0 && !refusalSaid_) {
    refusalSaid_ = true;
    std::fprintf(stderr, "tavrin: sleep: cannot ask logind to wait before sleep; a take may not be kept\n");
  }
}

void LogindSleepWatcher::inhibited(sd_bus_message* reply) {
  // Clearing the slot on any answer, refusals included, lets inhibit ask again after the next
  // wake.
  inhibitCall_ = sd_bus_slot_unref(inhibitCall_);
  int fd = -1;
  if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "h", &fd) < 0 || fd < 0) {
    // A refusal is printed once per watcher, not after each wake.
    if (refusalSaid_) return;
    refusalSaid_ = true;
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    std::fprintf(stderr, "tavrin: sleep: logind gave no sleep inhibitor (%s); a take may not be kept\n",
                 error != nullptr && error->message != nullptr ? error->message : "no answer");
    return;
  }
  // The message owns its descriptor; ours lives until the sleep is handled.
  inhibitor_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

void LogindSleepWatcher::release() {
  if (inhibitor_ < 0) return;
  ::close(inhibitor_);
  // The -1 makes a second release harmless and lets inhibit ask anew.
  inhibitor_ = -1;
}

void LogindSleepWatcher::prepareForSleep(bool sleeping) {
  if (sleeping) {
    // The hook must finish its work before it returns, because the release right after it allows
    // the computer to sleep.
    if (hooks_.willSleep) hooks_.willSleep();
    release();
    return;
  }
  if (hooks_.didWake) hooks_.didWake();
  // The old inhibitor was given up for the sleep that just ended, so the next one needs its own.
  inhibit();
}

}  // namespace tavrin::platform::dbus
