// DesktopBackendChoice: which desktop the application runs on, decided once
// at start-up from the start-up environment: the stand-in desktop when
// TAVRIN_DESKTOP names a script, the real X11 desktop when the DISPLAY answers
// (XWayland too), otherwise nothing and a one-line reason to print before
// exiting non-zero.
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
  std::string problem;  // why there is no desktop, for `none`

  static DesktopBackendChoice choose(const std::map<std::string, std::string>& variables,
                                     const DisplayProbe& probe);
  // The probe of this build (empty without X11 support).
  static DisplayProbe buildProbe();
};

}  // namespace tavrin
