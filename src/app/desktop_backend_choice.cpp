#include "app/desktop_backend_choice.h"

#include "platform/desktop/desktop_configuration.h"

#if defined(TAVRIN_HAVE_X11)
#include "platform/x11/x_display.h"
#endif

namespace tavrin {

namespace {

std::string valueOf(const std::map<std::string, std::string>& variables, const char* name) {
  const auto found = variables.find(name);
  return found == variables.end() ? std::string() : found->second;
}

}  // namespace

DesktopBackendChoice DesktopBackendChoice::choose(const std::map<std::string, std::string>& variables,
                                                  const DisplayProbe& probe) {
  DesktopBackendChoice choice;
  if (!valueOf(variables, platform::kDesktopConfigurationVariable).empty()) {
    choice.backend = DesktopBackend::standIn;
    return choice;
  }
  const std::string display = valueOf(variables, "DISPLAY");
  if (display.empty()) {
    choice.problem = "no desktop to run on: DISPLAY names no X11 or XWayland display (or set TAVRIN_DESKTOP to a desktop script)";
    return choice;
  }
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
