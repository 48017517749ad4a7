// The real X11 and Wayland desktops started on a headless compositor (sway,
// mutter, KWin) in place of the stand-in one, for the road tests that take
// dictation there. Test helper: fails the calling test through gtest when
// either will not start; the caller owns both and ends the Wayland one first.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/desktop/stand_in_desktop.h"
#include "platform/wayland/wayland_desktop.h"
#include "platform/x11/x11_desktop.h"
#include "platform_wayland/sway_session.h"

namespace tavrin::testing {

// The X11 desktop on XWayland's `xDisplay`, the Wayland one laid over it from `session`.
inline void startDesktops(const std::string& xDisplay, const platform::wayland::WaylandSession& session,
                          std::unique_ptr<platform::x11::X11Desktop>& x11,
                          std::unique_ptr<platform::wayland::WaylandDesktop>& wayland) {
  platform::StandInDesktop::shared().reset();
  auto startedX11 = platform::x11::X11Desktop::start(xDisplay);
  ASSERT_TRUE(startedX11) << startedX11.error().message;
  x11 = std::move(*startedX11);
  auto startedWayland = platform::wayland::WaylandDesktop::start(session, *x11);
  ASSERT_TRUE(startedWayland) << startedWayland.error().message;
  wayland = std::move(*startedWayland);
}

inline void startSwayDesktops(const SwaySession& sway, std::unique_ptr<platform::x11::X11Desktop>& x11,
                              std::unique_ptr<platform::wayland::WaylandDesktop>& wayland) {
  ASSERT_TRUE(sway.running()) << sway.log();
  startDesktops(sway.xDisplay(), {sway.waylandSocket(), sway.swaySocket()}, x11, wayland);
}

}  // namespace tavrin::testing
