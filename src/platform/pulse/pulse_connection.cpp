/*
 * Keeps a libpulse context connected by cycling through `connect`, `onState` and a one-shot timer.
 * `connect` makes a context; its state callback either marks it ready or counts a failure and arms
 * the timer, whose `onRetry` calls `connect` again. The context, timer and failure count are plain
 * fields guarded by the main loop's lock, which libpulse holds while it runs callbacks; the two
 * atomics can be read without it.
 */
#include "platform/pulse/pulse_connection.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/pulse/steady_seconds.h"

namespace tavrin::platform::pulse {

namespace {

constexpr double kFirstRetrySeconds = 0.25;
constexpr double kLastRetrySeconds = 2.0;

}  // namespace

PulseConnection::Lock::Lock(const PulseConnection& connection) : loop_(connection.loop_) {
  pa_threaded_mainloop_lock(loop_);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

// Zero or one failure gives 0.25 s. Three failures double it twice, 0.25 to 0.5 to 1.0; from the
// fourth on it is 2.0, where the loop ends early however large the count.
double PulseConnection::retryDelay(int failures) {
  double delay = kFirstRetrySeconds;
  for (int i = 1; i < failures && delay < kLastRetrySeconds; ++i) delay *= 2;
  return std::min(delay, kLastRetrySeconds);
}

PulseConnection::PulseConnection(std::string server, std::string clientName, Hooks hooks)
    : server_(std::move(server)), clientName_(std::move(clientName)), hooks_(std::move(hooks)) {}

Result<std::unique_ptr<PulseConnection>> PulseConnection::start(const std::string& server,
                                                                const std::string& clientName, Hooks hooks) {
  std::unique_ptr<PulseConnection> self(new PulseConnection(server, clientName, std::move(hooks)));
  self->loop_ = pa_threaded_mainloop_new();
  if (self->loop_ == nullptr) return Error{"Pulse", 3, "the sound server's client loop could not be made"};
  if (pa_threaded_mainloop_start(self->loop_) < 0) {
    pa_threaded_mainloop_free(self->loop_);
    self->loop_ = nullptr;
    return Error{"Pulse", 3, "the sound server's client thread could not start"};
  }
  // The loop's thread is already running, so even the first connect needs the lock.
  Lock lock(*self);
  self->connect();
  return self;
}

PulseConnection::~PulseConnection() {
  if (loop_ == nullptr) return;
  {
    Lock lock(*this);
    if (retry_ != nullptr) api()->time_free(retry_);
    retry_ = nullptr;
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
    }
  }
  // Stopping waits for the loop's thread, which may need the lock to finish, so the lock is
  // released first. The context is released once that thread is gone, and the loop goes last
  // because the context was built on its api.
  pa_threaded_mainloop_stop(loop_);
  if (context_ != nullptr) pa_context_unref(context_);
  pa_threaded_mainloop_free(loop_);
}

pa_mainloop_api* PulseConnection::api() const { return pa_threaded_mainloop_get_api(loop_); }

pa_context* PulseConnection::context() const {
  if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY) return nullptr;
  return context_;
}

bool PulseConnection::waitFor(const std::function<bool()>& done, double seconds) const {
  const double deadline = steadySeconds() + seconds;
  for (;;) {
    {
      // `done` is tried at least once, even with zero seconds, and the lock is dropped before the
      // sleep so callbacks can change what it tests.
      Lock lock(*this);
      if (done()) return true;
    }
    if (steadySeconds() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A new context each time: a failed one cannot connect again.
void PulseConnection::connect() {
  if (context_ != nullptr) pa_context_unref(context_);
  context_ = pa_context_new(api(), clientName_.c_str());
  if (context_ == nullptr) {
    firstTryEnded_ = true;
    scheduleRetry();
    return;
  }
  pa_context_set_state_callback(context_, onState, this);
  // When `onState` already ran inside this call, it counted the failure and set `retry_`; testing
  // `retry_` keeps one failure from counting twice.
  if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 &&
      retry_ == nullptr) {
    // Refused at once (no socket): the state callback may not have run.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    firstTryEnded_ = true;
    ++failures_;
    scheduleRetry();
  }
}

void PulseConnection::scheduleRetry() {
  if (retry_ != nullptr) return;
  timeval when{};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, static_cast<pa_usec_t>(retryDelay(failures_) * 1e6));
  retry_ = api()->time_new(api(), &when, onRetry, this);
}

void PulseConnection::onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* data) {
  auto* self = static_cast<PulseConnection*>(data);
  api->time_free(event);
  // Cleared before connecting: `scheduleRetry` returns early while `retry_` is set, so another
  // failure would otherwise arm no timer.
  self->retry_ = nullptr;
  self->connect();
}

void PulseConnection::onState(pa_context* context, void* data) {
  auto* self = static_cast<PulseConnection*>(data);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) {
    self->failures_ = 0;
    self->wasReady_ = true;
    self->connected_ = true;
    self->firstTryEnded_ = true;
    if (self->hooks_.ready) self->hooks_.ready(context);
    return;
  }
  if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED) return;
  // The context is released by the next try, outside its own callback.
  pa_context_set_state_callback(context, nullptr, nullptr);
  self->connected_ = false;
  ++self->failures_;
  // Failed tries that never became ready report no loss, and clearing `wasReady_` afterwards
  // limits each lost connection to one report.
  if (self->wasReady_ && self->hooks_.lost) self->hooks_.lost();
  self->wasReady_ = false;
  self->firstTryEnded_ = true;
  self->scheduleRetry();
}

}  // namespace tavrin::platform::pulse
