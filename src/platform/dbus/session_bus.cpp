/*
 * Opens a started sd-bus connection, the user's own or one at a given address, and turns a failed
 * step into an Error with a positive errno code.
 */
#include "platform/dbus/session_bus.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace tavrin::platform::dbus {

Result<sd_bus*> SessionBus::open(const std::string& address, const char* owner) {
  sd_bus* bus = nullptr;
  int r = address.empty() ? sd_bus_open_user(&bus) : sd_bus_new(&bus);
  if (r >= 0 && !address.empty()) {
    r = sd_bus_set_address(bus, address.c_str());
    // Address and client mode have to be set before sd_bus_start.
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
  }
  if (r < 0) {
    if (bus) sd_bus_unref(bus);
    return Error{owner, -r, std::string("no session bus: ") + std::strerror(-r)};
  }
  return bus;
}

}  // namespace tavrin::platform::dbus
