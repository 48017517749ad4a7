// PulseConnection: one client connection to the sound server (PulseAudio, or
// PipeWire's PulseAudio service) that comes back by itself. The server's
// calls run on a thread of its own (libpulse's threaded main loop). When the
// context fails or ends (the server stopped, restarted or was never there),
// `lost` is told and a new context is tried after a pause that doubles from
// a quarter of a second up to two seconds, and drops back once connected.
// `ready` and `lost` run on the server's thread with its lock held; so do the
// owner's own calls inside a `Lock`. The owner destroys the connection before
// what its hooks reach.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"

namespace tavrin::platform::pulse {

class PulseConnection {
 public:
  struct Hooks {
    std::function<void(pa_context*)> ready;  // connected (again)
    std::function<void()> lost;              // a connection that was ready is gone
  };

  // Starts connecting to `server` (empty: the user's, as libpulse finds it),
  // named `clientName` on the server. Fails only when no main loop can run.
  static Result<std::unique_ptr<PulseConnection>> start(const std::string& server, const std::string& clientName,
                                                        Hooks hooks);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Holds the server thread's lock for a scope (never from the server's thread).
  class Lock {
   public:
    explicit Lock(const PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // The current context when it is ready, else nothing; under the lock.
  pa_context* context() const;
  // Any thread, no lock.
  bool connected() const { return connected_.load(); }
  // Whether the first try has ended, in a connection or not; any thread.
  bool firstTryEnded() const { return firstTryEnded_.load(); }
  // Waits (sleeping, not spinning) until `done` holds under the lock or
  // `seconds` pass; whether it held. Not on the server's thread.
  bool waitFor(const std::function<bool()>& done, double seconds) const;
  pa_mainloop_api* api() const;

  // The pause before the next try after `failures` tries failed in a row.
  static double retryDelay(int failures);

 private:
  PulseConnection(std::string server, std::string clientName, Hooks hooks);
  void connect();
  void scheduleRetry();
  static void onState(pa_context* context, void* self);
  static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

  const std::string server_;
  const std::string clientName_;
  Hooks hooks_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* retry_ = nullptr;
  int failures_ = 0;
  bool wasReady_ = false;
  std::atomic<bool> connected_{false};
  std::atomic<bool> firstTryEnded_{false};
};

}  // namespace tavrin::platform::pulse
