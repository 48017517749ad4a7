// TestWatcher: a tray's StatusNotifierWatcher on a test's bus. It takes the
// well-known name, records the items that register and serves its bus on a
// thread of its own. Test support only.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform_dbus/private_bus.h"

namespace tavrin::platform::dbus {

class TestWatcher {
 public:
  explicit TestWatcher(const std::string& address) : bus_(connectTo(address)) {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", onRegister, 0),
        SD_BUS_VTABLE_END};
    sd_bus_add_object_vtable(bus_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", table, this);
    sd_bus_request_name(bus_, "org.kde.StatusNotifierWatcher", 0);
    thread_ = std::thread([this] {
      while (!stop_) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 20000);
      }
    });
  }
  ~TestWatcher() {
    stop_ = true;
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  std::vector<std::string> registered() {
    std::lock_guard lock(mutex_);
    return registered_;
  }

 private:
  static int onRegister(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<TestWatcher*>(data);
    const char* name = nullptr;
    sd_bus_message_read(message, "s", &name);
    {
      std::lock_guard lock(self->mutex_);
      self->registered_.push_back(name != nullptr ? name : "");
    }
    return sd_bus_reply_method_return(message, "");
  }

  sd_bus* bus_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> registered_;
  std::thread thread_;
};

}  // namespace tavrin::platform::dbus
