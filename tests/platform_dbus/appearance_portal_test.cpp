/*
 * Checks that the application's system appearance follows the desktop's colour scheme. Each test
 * has a private bus and a run loop; the first also puts a fake settings portal on the bus, served
 * from a thread of its own. The watcher under test connects to the same bus, and its results show
 * up in the shared Application only while the test runs the loop. That Application outlives a
 * test, so the fixture resets it before and after.
 */
#include "platform/dbus/appearance_portal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/ui/application.h"
#include "private_bus.h"

namespace tavrin::platform::dbus {
namespace {

// The desktop's settings portal: answers Read with its colour scheme (wrapped
// in two variants, as the portal does) and announces changes.
class FakePortal {
 public:
  FakePortal(const std::string& address, std::uint32_t scheme) : scheme_(scheme) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    sd_bus_start(bus_);
    static const sd_bus_vtable table[] = {SD_BUS_VTABLE_START(0),
                                          SD_BUS_METHOD("Read", "ss", "v", onRead, 0),
                                          SD_BUS_SIGNAL("SettingChanged", "ssv", 0), SD_BUS_VTABLE_END};
    sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                             table, this);
    // The name is taken once the object is in place, so whoever finds the portal by name can
    // already call Read.
    sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0);
    thread_ = std::thread([this] {
      while (!stop_) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        // Waits at most 20 ms (20000 µs), so the loop sees stop_ even on a silent bus.
        sd_bus_wait(bus_, 20000);
      }
    });
  }
  ~FakePortal() {
    stop_ = true;
    // The thread still uses bus_ until it is joined, so the bus is released afterwards.
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  void change(std::uint32_t scheme) {
    // Stored before the signal goes out, so a Read prompted by it gets the new value.
    scheme_ = scheme;
    sd_bus_emit_signal(bus_, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
                       "ssv", "org.freedesktop.appearance", "color-scheme", "u", scheme);
    sd_bus_flush(bus_);
  }

 private:
  static int onRead(sd_bus_message* m, void* data, sd_bus_error*) {
    auto& self = *static_cast<FakePortal*>(data);
    const char* space = nullptr;
    const char* key = nullptr;
    sd_bus_message_read(m, "ss", &space, &key);
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    // With scheme 1 the reply is a variant holding a variant holding the uint32 1; SettingChanged
    // carries just one variant.
    sd_bus_message_open_container(reply, 'v', "v");
    sd_bus_message_append(reply, "v", "u", self.scheme_.load());
    sd_bus_message_close_container(reply);
    int r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }
  sd_bus* bus_ = nullptr;
  // Written by change() on the test's thread and read by onRead on the serving one.
  std::atomic<std::uint32_t> scheme_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class AppearancePortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The address stays empty when dbus-daemon did not start.
    ASSERT_FALSE(bus_.address().empty());
    Application::shared().resetForTesting();
  }
  void TearDown() override { Application::shared().resetForTesting(); }

  // Declared before override_, which refers to it, and so destroyed after it.
  RunLoop loop_;
  MainRunLoopOverride override_{loop_};
  PrivateBus bus_;
};

TEST_F(AppearancePortalTest, TheDesktopsDarkPreferenceIsReadAndFollowedLive) {
  FakePortal portal(bus_.address(), 1);
  auto started = AppearancePortal::start(bus_.address());
  ASSERT_TRUE(started) << started.error().message;
  auto& watcher = **started;
  ASSERT_TRUE(loop_.runUntil([&] { return watcher.known().has_value(); }, 5));
  EXPECT_TRUE(Application::shared().systemAppearance().isDark());

  portal.change(2);
  // Must turn light first, or the wait for dark below would pass on the old value.
  ASSERT_TRUE(loop_.runUntil([] { return !Application::shared().systemAppearance().isDark(); }, 5));
  portal.change(1);
  EXPECT_TRUE(loop_.runUntil([] { return Application::shared().systemAppearance().isDark(); }, 5));
}

TEST_F(AppearancePortalTest, WithoutAPortalTheAppearanceIsLeftAlone) {
  auto started = AppearancePortal::start(bus_.address());
  ASSERT_TRUE(started);
  // The condition is never true, so the loop runs the full 0.3 s and a late change would be
  // caught.
  loop_.runUntil([] { return false; }, 0.3);
  EXPECT_FALSE((*started)->known().has_value());
  EXPECT_EQ(Application::shared().systemAppearance(), Appearance::aqua());
  // "No preference" reads as light.
  EXPECT_EQ(AppearancePortal::forColorScheme(0), Appearance::aqua());
}

}  // namespace
}  // namespace tavrin::platform::dbus
