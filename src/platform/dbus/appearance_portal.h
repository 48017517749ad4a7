// AppearancePortal: the desktop's light or dark preference from the settings
// portal on the session bus (org.freedesktop.portal.Settings, namespace
// "org.freedesktop.appearance", key "color-scheme": 1 dark, 2 light, 0 no
// preference, which reads as light). Read once at start and followed through
// SettingChanged; each answer becomes the application's system appearance,
// which tells the windows. Without a portal the appearance is left alone.
// Bus traffic is served on the main run loop. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"
#include "platform/run_loop.h"
#include "platform/ui/appearance.h"

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

namespace tavrin::platform::dbus {

class AppearancePortal {
 public:
  // Connects to the session bus at `address` (empty: the user's) and asks the portal.
  static Result<std::unique_ptr<AppearancePortal>> start(const std::string& address = {});
  ~AppearancePortal();
  AppearancePortal(const AppearancePortal&) = delete;
  AppearancePortal& operator=(const AppearancePortal&) = delete;

  // The portal's last answer; none before one came (or without a portal).
  const std::optional<Appearance>& known() const { return known_; }
  // Serves what the bus has queued.
  void pump();

  // The appearance a "color-scheme" value stands for.
  static Appearance forColorScheme(unsigned value) { return value == 1 ? Appearance::darkAqua() : Appearance::aqua(); }

 private:
  AppearancePortal() = default;
  friend struct PortalCallbacks;
  void apply(sd_bus_message* variant);

  sd_bus* bus_ = nullptr;
  sd_bus_slot* call_ = nullptr;
  sd_bus_slot* match_ = nullptr;
  std::optional<Appearance> known_;
  SourceHandle source_;
};

}  // namespace tavrin::platform::dbus
