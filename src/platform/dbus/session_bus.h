// SessionBus: opens a connection to the session bus, the person's own, or the
// bus at `address` when one is given (tests run a private bus), for the
// desktop portals' clients. The caller owns the returned connection and
// releases it with sd_bus_unref; any thread, one connection per call.
#pragma once

#include <string>

#include "platform/result.h"

struct sd_bus;

namespace tavrin::platform::dbus {

class SessionBus {
 public:
  // A started connection, or an error naming `owner` and the system's reason.
  static Result<sd_bus*> open(const std::string& address, const char* owner);
};

}  // namespace tavrin::platform::dbus
