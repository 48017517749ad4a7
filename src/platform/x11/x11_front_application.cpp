#include "platform/x11/x11_front_application.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace tavrin::platform::x11 {

namespace {

// One 32-bit property value (a window or a cardinal); nothing when unset.
std::optional<unsigned long> readCardinal(Display* display, ::Window window, Atom property, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  XDisplay::clearError();
  const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format,
                                        &count, &after, &data);
  std::optional<unsigned long> value;
  if (status == Success && data != nullptr && format == 32 && count == 1) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data != nullptr) XFree(data);
  return value;
}

}  // namespace

X11FrontApplication::X11FrontApplication(XDisplay& display, Workspace& workspace)
    : display_(display),
      workspace_(workspace),
      activeAtom_(display.atom("_NET_ACTIVE_WINDOW")),
      pidAtom_(display.atom("_NET_WM_PID")) {}

void X11FrontApplication::start() {
  XWindowAttributes attributes = {};
  XGetWindowAttributes(display_.get(), display_.root(), &attributes);
  XSelectInput(display_.get(), display_.root(), attributes.your_event_mask | PropertyChangeMask);
  refresh();
}

bool X11FrontApplication::handle(const XEvent& event) {
  if (event.type != PropertyNotify) return false;
  if (event.xproperty.window != display_.root() || event.xproperty.atom != activeAtom_) return false;
  refresh();
  return true;
}

::Window X11FrontApplication::readActiveWindow() const {
  return readCardinal(display_.get(), display_.root(), activeAtom_, XA_WINDOW).value_or(0);
}

std::optional<RunningApplication> X11FrontApplication::applicationOf(::Window window) const {
  if (window == 0) return std::nullopt;
  RunningApplication app;
  app.pid = static_cast<int>(readCardinal(display_.get(), window, pidAtom_, XA_CARDINAL).value_or(0));
  XClassHint hint = {};
  XDisplay::clearError();
  if (XGetClassHint(display_.get(), window, &hint) != 0) {
    const std::string instance = hint.res_name != nullptr ? hint.res_name : "";
    const std::string className = hint.res_class != nullptr ? hint.res_class : "";
    app.bundleIdentifier = className.empty() ? instance : className;
    app.localizedName = app.bundleIdentifier;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
  }
  if (XDisplay::lastError() != 0) return std::nullopt;  // the window went away meanwhile
  return app;
}

void X11FrontApplication::refresh() {
  active_ = readActiveWindow();
  const auto app = applicationOf(active_);
  class_ = app ? app->bundleIdentifier : std::string();
  if (app) workspace_.addRunningApplication(*app);
  workspace_.setFrontmostApplication(app);
}

}  // namespace tavrin::platform::x11
