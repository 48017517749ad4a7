// LogindSleepWatcher: sleep and wake on a real Linux desktop, from logind's
// PrepareForSleep signal on the system bus. While awake it holds a "delay"
// sleep inhibitor, so logind waits for us: on PrepareForSleep(true) the
// will-sleep hook runs (the take is ended and its audio kept) and only then
// is the inhibitor released; on PrepareForSleep(false) the did-wake hook runs
// and a new inhibitor is taken. Without logind nothing is followed; that is
// said once. Bus traffic is served on the main run loop. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"
#include "platform/run_loop.h"

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

namespace tavrin::platform::dbus {

class LogindSleepWatcher {
 public:
  struct Hooks {
    std::function<void()> willSleep;  // runs to its end before logind may suspend
    std::function<void()> didWake;
  };

  // Connects to the system bus at `address` (empty: the machine's) and
  // listens for logind; fails when there is no bus.
  static Result<std::unique_ptr<LogindSleepWatcher>> start(Hooks hooks, const std::string& address = {});
  ~LogindSleepWatcher();
  LogindSleepWatcher(const LogindSleepWatcher&) = delete;
  LogindSleepWatcher& operator=(const LogindSleepWatcher&) = delete;

  // A delay inhibitor is held now.
  bool holdsInhibitor() const { return inhibitor_ >= 0; }
  // Serves what the bus has queued.
  void pump();

 private:
  explicit LogindSleepWatcher(Hooks hooks) : hooks_(std::move(hooks)) {}
  struct Callbacks;  // the bus's calls into the watcher
  friend struct Callbacks;
  void prepareForSleep(bool sleeping);
  void inhibited(sd_bus_message* reply);
  void inhibit();
  void release();

  Hooks hooks_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* signalSlot_ = nullptr;
  sd_bus_slot* inhibitCall_ = nullptr;  // an Inhibit call awaiting its reply
  int inhibitor_ = -1;
  bool refusalSaid_ = false;
  SourceHandle source_;
};

}  // namespace tavrin::platform::dbus
