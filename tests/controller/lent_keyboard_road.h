// What the roads into native Wayland windows through a keyboard the desktop
// lends (the RemoteDesktop portal: GNOME, KDE) share: the portal's keyboard
// handed to the Wayland desktop as the application hands it, and a person at
// a native window that writes down what it received, typing through the
// compositor. Test support only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dbus/remote_desktop_portal.h"
#include "platform/wayland/wayland_desktop.h"
#include "support/wait_for.h"

namespace tavrin::testing {

// The portal on `address` (given back `token`) types `wayland`'s chords.
inline platform::Result<std::unique_ptr<platform::dbus::RemoteDesktopPortal>> lendPortalKeyboard(
    const std::string& address, const std::string& token, platform::dbus::RemoteDesktopPortal::Hooks hooks,
    platform::wayland::WaylandDesktop& wayland) {
  auto started = platform::dbus::RemoteDesktopPortal::start(address, token, std::move(hooks));
  if (!started) return started;
  auto* portal = started->get();
  wayland.setChordTypist(
      {[portal] { return portal->ready(); },
       [portal](const std::vector<unsigned long>& keysyms) { return portal->typeChord(keysyms); }});
  return started;
}

struct PersonAtWindow {
  std::function<bool(unsigned long keysym, bool down)> key;
  std::function<std::string()> received;

  // Once the window is `open`, focused and typed into within `seconds`: a person's key arrives.
  bool typedInto(const std::function<bool()>& open, double seconds) const {
    return waitFor(
        [&] {
          if (!open()) return false;
          key('#', true);
          key('#', false);
          return waitFor([&] { return received().find('#') != std::string::npos; }, 0.3);
        },
        seconds);
  }

  // No key of a chord stayed down: a person's next key reaches the window as itself.
  bool noKeyLeftDown() const {
    const std::size_t before = received().size();
    key('z', true);
    key('z', false);
    waitFor([&] { return received().find('z', before) != std::string::npos; }, 5);
    return received().substr(before) == "z";
  }
};

}  // namespace tavrin::testing
