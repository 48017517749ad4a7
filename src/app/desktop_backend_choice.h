// DesktopBackendChoice: which desktop the application runs on, decided once
// at start-up from the start-up environment: the stand-in desktop when
// TAVRIN_DESKTOP names a script, the real X11 desktop when the DISPLAY answers
// (XWayland too), otherwise nothing and a one-line reason to print before
// exiting non-zero. On a real desktop a Wayland session is noted too
// (WAYLAND_DISPLAY, made absolute with XDG_RUNTIME_DIR, and sway's SWAYSOCK):
// its compositor is probed for what it offers when the desktop starts.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace tavrin {

enum class DesktopBackend { none, standIn, x11 };

struct DesktopBackendChoice {
  // Whether a display answers; empty when this build has no X11 desktop.
  using DisplayProbe = std::function<bool(const std::string& display)>;

  DesktopBackend backend = DesktopBackend::none;
  std::string display;  // the X11 display, for the real desktop
  std::string waylandSocket;  // the Wayland compositor's socket path; empty outside a Wayland session
  std::string swaySocket;     // sway's IPC socket path; empty when the compositor is not sway
  std::string problem;  // why there is no desktop, for `none`

  static DesktopBackendChoice choose(const std::map<std::string, std::string>& variables,
                                     const DisplayProbe& probe);
  // The probe of this build (empty without X11 support).
  static DisplayProbe buildProbe();
};

}  // namespace tavrin
