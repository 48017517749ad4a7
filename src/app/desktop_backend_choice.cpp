/*
 * Picks the desktop from a map of variables and a probe handed in by the caller. choose() tests
 * its cases in a fixed order and returns at the first that settles the matter, so a result carries
 * either a backend or a problem, not both. buildProbe() supplies the probe that fits the build.
 */
#include "app/desktop_backend_choice.h"

#include "platform/desktop/desktop_configuration.h"

#if defined(TAVRIN_HAVE_X11)
#include "platform/x11/x_display.h"
#endif

namespace tavrin {

namespace {

// An unset variable and one set to nothing both come back empty, so callers test one condition.
std::string valueOf(const std::map<std::string, std::string>& variables, const char* name) {
  const auto found = variables.find(name);
  return found == variables.end() ? std::string() : found->second;
}

// The compositor's socket: WAYLAND_DISPLAY as a path, or a name in XDG_RUNTIME_DIR.
std::string waylandSocketOf(const std::map<std::string, std::string>& variables) {
  const std::string name = valueOf(variables, "WAYLAND_DISPLAY");
  if (name.empty() || name.front() == '/') return name;
  const std::string runtime = valueOf(variables, "XDG_RUNTIME_DIR");
  if (runtime.empty()) return {};
  // With XDG_RUNTIME_DIR=/run/user/1000, "wayland-0" becomes /run/user/1000/wayland-0.
  return runtime + "/" + name;
}

}  // namespace

DesktopBackendChoice DesktopBackendChoice::choose(const std::map<std::string, std::string>& variables,
                                                  const DisplayProbe& probe) {
  DesktopBackendChoice choice;
  // Tested first, so a scripted run needs no DISPLAY and never calls the probe.
  if (!valueOf(variables, platform::kDesktopConfigurationVariable).empty()) {
    choice.backend = DesktopBackend::standIn;
    return choice;
  }
  const std::string display = valueOf(variables, "DISPLAY");
  if (display.empty()) {
    choice.problem = "no desktop to run on: DISPLAY names no X11 or XWayland display (or set TAVRIN_DESKTOP to a desktop script)";
    return choice;
  }
  // Must come before the call below: invoking an empty std::function throws.
  if (!probe) {
    choice.problem = "no desktop to run on: this build has no X11 support (install libx11-dev libxi-dev libxtst-dev libxfixes-dev and rebuild)";
    return choice;
  }
  if (!probe(display)) {
    choice.problem = "no desktop to run on: the X11 display \"" + display + "\" does not answer";
    return choice;
  }
  choice.backend = DesktopBackend::x11;
  choice.display = display;
  choice.waylandSocket = waylandSocketOf(variables);
  // SWAYSOCK counts only inside a Wayland session; without a compositor socket it is ignored.
  if (!choice.waylandSocket.empty()) choice.swaySocket = valueOf(variables, "SWAYSOCK");
  return choice;
}

DesktopBackendChoice::DisplayProbe DesktopBackendChoice::buildProbe() {
#if defined(TAVRIN_HAVE_X11)
  return [](const std::string& display) { return platform::x11::XDisplay::reachable(display); };
#else
  return {};
#endif
}

}  // namespace tavrin
