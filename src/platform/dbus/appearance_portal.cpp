/*
 * Follows the desktop's color scheme over D-Bus and hands it to the application. start subscribes
 * to changes, sends one asynchronous Read and serves the connection from the main run loop. The
 * Read reply and the change signal both end in apply, which decodes the variant, remembers the
 * appearance and updates the application if it differs.
 */
#include "platform/dbus/appearance_portal.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "platform/dbus/session_bus.h"
#include "platform/ui/application.h"

namespace tavrin::platform::dbus {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";


// The unsigned number inside a variant, unwrapping the extra variant older
// portals put around Read's answer.
std::optional<unsigned> readScheme(sd_bus_message* m) {
  // Two levels are enough for both shapes: a variant holding the number, or a variant holding such
  // a variant. Deeper nesting or another type gives nothing.
  for (int depth = 0; depth < 2; ++depth) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents) return std::nullopt;
    if (sd_bus_message_enter_container(m, 'v', contents) < 0) return std::nullopt;
    if (std::strcmp(contents, "u") == 0) {
      std::uint32_t value = 0;
      if (sd_bus_message_read(m, "u", &value) < 0) return std::nullopt;
      return value;
    }
    if (std::strcmp(contents, "v") != 0) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// The bus's calls into the portal reader.
struct PortalCallbacks {
  static int onReply(sd_bus_message* message, void* data, sd_bus_error*) {
    // No portal (or no such setting): the appearance stays as it is.
    if (sd_bus_message_is_method_error(message, nullptr)) return 0;
    static_cast<AppearancePortal*>(data)->apply(message);
    return 0;
  }
  static int onChanged(sd_bus_message* message, void* data, sd_bus_error*) {
    const char* space = nullptr;
    const char* key = nullptr;
    // Reading the two strings also moves the read position to the variant that apply expects.
    if (sd_bus_message_read(message, "ss", &space, &key) < 0 || !space || !key) return 0;
    if (std::strcmp(space, kNamespace) != 0 || std::strcmp(key, kKey) != 0) return 0;
    static_cast<AppearancePortal*>(data)->apply(message);
    return 0;
  }
};

Result<std::unique_ptr<AppearancePortal>> AppearancePortal::start(const std::string& address) {
  std::unique_ptr<AppearancePortal> portal(new AppearancePortal());
  auto opened = SessionBus::open(address, "AppearancePortal");
  if (!opened) return opened.error();
  sd_bus* bus = *opened;
  portal->bus_ = bus;
  // The subscription goes ahead of Read, so a change made while Read is under way is still
  // reported.
  sd_bus_match_signal(bus, &portal->match_, nullptr, kPath, kSettings, "SettingChanged",
                      &PortalCallbacks::onChanged, portal.get());
  sd_bus_call_method_async(bus, &portal->call_, kPortal, kPath, kSettings, "Read",
                           &PortalCallbacks::onReply, portal.get(), "ss",
                           kNamespace, kKey);
  AppearancePortal* raw = portal.get();
  portal->source_ = RunLoop::main().addReadSource(sd_bus_get_fd(bus), [raw] { raw->pump(); });
  // Messages already taken into the bus's queue do not make the descriptor readable again, so they
  // are served here once.
  portal->pump();
  return portal;
}

AppearancePortal::~AppearancePortal() {
  // The run loop's callback holds a raw pointer to this object, so it is cancelled before anything
  // it uses goes away. The slots follow, and the bus goes last.
  source_.cancel();
  sd_bus_slot_unref(call_);
  sd_bus_slot_unref(match_);
  if (bus_) sd_bus_flush_close_unref(bus_);
}

void AppearancePortal::pump() {
  while (sd_bus_process(bus_, nullptr) > 0) {
  }
}

void AppearancePortal::apply(sd_bus_message* variant) {
  std::optional<unsigned> scheme = readScheme(variant);
  if (!scheme) return;
  known_ = forColorScheme(*scheme);
  Application& app = Application::shared();
  // known_ is updated by every readable answer, but the application is told only of a real
  // difference, so a repeated value causes no needless update.
  if (app.systemAppearance() != *known_) app.setSystemAppearance(*known_);
}

}  // namespace tavrin::platform::dbus
