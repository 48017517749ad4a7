// FakeLogind: logind's manager on a private bus, as far as sleep goes.
// Test support only.
#pragma once

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform_dbus/private_bus.h"

namespace tavrin::platform::dbus {
// Inhibit hands out one end of a pipe
// (the inhibitor is released when every copy of it is closed) and
// PrepareForSleep is sent on request. Served on a thread of its own, which
// alone touches its bus.
class FakeLogind {
 public:
  explicit FakeLogind(const std::string& address, bool answersInhibit = true)
      : bus_(connectTo(address)), answersInhibit_(answersInhibit) {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", onInhibit, 0),
        SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
        SD_BUS_VTABLE_END};
    sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", table, this);
    sd_bus_request_name(bus_, "org.freedesktop.login1", 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeLogind() {
    stop_ = true;
    thread_.join();
    for (const int fd : held_) ::close(fd);
    sd_bus_flush_close_unref(bus_);
  }

  void prepareForSleep(bool sleeping) {
    std::lock_guard lock(mutex_);
    signals_.push_back(sleeping);
  }
  // Inhibit calls, refused ones too.
  int asked() const { return asked_; }
  int inhibitCalls() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(held_.size());
  }
  // The what/mode of the last Inhibit call.
  std::string lastRequest() {
    std::lock_guard lock(mutex_);
    return lastRequest_;
  }
  // The inhibitor handed out by call `n` (from 0) was closed by every holder.
  bool released(int n) {
    std::lock_guard lock(mutex_);
    if (n >= static_cast<int>(held_.size())) return false;
    pollfd check{held_[static_cast<std::size_t>(n)], POLLIN, 0};
    return ::poll(&check, 1, 0) == 1 && (check.revents & (POLLHUP | POLLIN)) != 0;
  }

 private:
  static int onInhibit(sd_bus_message* message, void* data, sd_bus_error* error) {
    auto* self = static_cast<FakeLogind*>(data);
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    sd_bus_message_read(message, "ssss", &what, &who, &why, &mode);
    ++self->asked_;
    if (!self->answersInhibit_) return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "not allowed");
    int fds[2];
    if (::pipe(fds) != 0) return -errno;
    {
      std::lock_guard lock(self->mutex_);
      self->held_.push_back(fds[0]);
      self->lastRequest_ = std::string(what) + "/" + mode;
    }
    const int r = sd_bus_reply_method_return(message, "h", fds[1]);
    ::close(fds[1]);
    return r;
  }

  void serve() {
    while (!stop_) {
      std::vector<bool> pending;
      {
        std::lock_guard lock(mutex_);
        pending.swap(signals_);
      }
      for (const bool sleeping : pending) {
        sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                           sleeping ? 1 : 0);
      }
      if (sd_bus_process(bus_, nullptr) > 0) continue;
      sd_bus_wait(bus_, 10000);
    }
  }

  sd_bus* bus_;
  const bool answersInhibit_;
  std::atomic<bool> stop_{false};
  std::atomic<int> asked_{0};
  std::mutex mutex_;
  std::vector<bool> signals_;
  std::vector<int> held_;
  std::string lastRequest_;
  std::thread thread_;
};

}  // namespace tavrin::platform::dbus
