/*
 * Keeps the workspace's frontmost application in step with the X server. start() selects events on
 * the root and its present children, handle() picks out the events that matter, and each of those
 * ends in refresh(), which reads the state anew instead of relying on what the event carries.
 * refresh() finds the active window, turns it into an application and hands that to the workspace.
 * A window can vanish between two requests, so reads clear XDisplay's shared error code first and
 * treat a failed reply as no answer.
 */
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
  // Asks for one 32-bit unit. A property of another type still gives Success but no items, so the
  // count check below is what rejects it.
  const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format,
                                        &count, &after, &data);
  std::optional<unsigned long> value;
  if (status == Success && data != nullptr && format == 32 && count == 1) {
    // Xlib returns format 32 data as an array of long, even where long has 64 bits, so the cast
    // must not be to a 32-bit type.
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
      pidAtom_(display.atom("_NET_WM_PID")),
      stateAtom_(display.atom("WM_STATE")) {}

void X11FrontApplication::watchFocus(::Window window) {
  XWindowAttributes attributes = {};
  XDisplay::clearError();
  if (XGetWindowAttributes(display_.get(), window, &attributes) == 0) return;
  // XSelectInput replaces this client's whole mask for the window, so the bits already selected on
  // this connection are kept by or-ing them in.
  XSelectInput(display_.get(), window, attributes.your_event_mask | FocusChangeMask);
}

void X11FrontApplication::start() {
  Display* display = display_.get();
  XWindowAttributes attributes = {};
  XGetWindowAttributes(display, display_.root(), &attributes);
  // New top-level windows are announced so their focus can be watched.
  XSelectInput(display, display_.root(), attributes.your_event_mask | PropertyChangeMask | SubstructureNotifyMask);
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  // Listed only after the root selection above: a window created in between is then in the list,
  // announced, or both, and watching it twice changes nothing.
  if (XQueryTree(display, display_.root(), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) watchFocus(children[i]);
  }
  if (children != nullptr) XFree(children);
  refresh();
}

bool X11FrontApplication::handle(const XEvent& event) {
  switch (event.type) {
    case PropertyNotify:
      if (event.xproperty.window != display_.root() || event.xproperty.atom != activeAtom_) return false;
      refresh();
      return true;
    case CreateNotify:
      if (event.xcreatewindow.parent != display_.root()) return false;
      watchFocus(event.xcreatewindow.window);
      // It may have taken the focus before it was watched.
      refresh();
      return true;
    case FocusIn:
    case FocusOut:
    case DestroyNotify:
    case UnmapNotify:
      // The event's window is not checked, because refresh() asks the server from scratch.
      refresh();
      return true;
    default:
      return false;
  }
}

::Window X11FrontApplication::readActiveWindow() const {
  // A window manager that names the active window decides, even when it names none.
  if (auto active = readCardinal(display_.get(), display_.root(), activeAtom_, XA_WINDOW)) return *active;
  return focusedClient();
}

::Window X11FrontApplication::focusedClient() const {
  Display* display = display_.get();
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // None and PointerRoot are special values, not windows, and must not reach the walk.
  if (focus == None || focus == PointerRoot || focus == display_.root()) return 0;
  // Up to the child of the root, noting the first window a client marked as
  // its own (WM_STATE, set for managed clients) or, failing that, named (WM_CLASS).
  ::Window managed = 0;
  ::Window named = 0;
  ::Window topLevel = 0;
  XDisplay::clearError();
  // With the focus in a text field inside a client inside a frame, the walk visits field, client,
  // frame. WM_STATE on the client makes that the answer, although topLevel ends as the frame.
  for (::Window current = focus; current != 0 && current != display_.root();) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A length of zero fetches no data, only the type, which stays None when the property is
    // missing.
    if (managed == 0 && XGetWindowProperty(display, current, stateAtom_, 0, 0, False, AnyPropertyType, &type,
                                           &format, &count, &after, &data) == Success && type != None) {
      managed = current;
    }
    if (data != nullptr) XFree(data);
    XClassHint hint = {};
    if (named == 0 && XGetClassHint(display, current, &hint) != 0) {
      named = current;
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned childCount = 0;
    const Status walked = XQueryTree(display, current, &root, &parent, &children, &childCount);
    if (children != nullptr) XFree(children);
    // Covers the property reads of this step too, since the error code was cleared before the
    // loop.
    if (walked == 0 || XDisplay::lastError() != 0) return 0;  // the window went away meanwhile
    topLevel = current;
    current = parent;
  }
  if (managed != 0) return managed;
  return named != 0 ? named : topLevel;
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
  // A window that merely lacks WM_CLASS raises no error and still yields an application, with an
  // empty identifier.
  if (XDisplay::lastError() != 0) return std::nullopt;  // the window went away meanwhile
  return app;
}

void X11FrontApplication::refresh() {
  active_ = readActiveWindow();
  auto app = applicationOf(active_);
  // Asked only when no X window is active; an X window whose application could not be read does
  // not fall back to it.
  if (active_ == 0 && nativeFront_) app = nativeFront_();
  class_ = app ? app->bundleIdentifier : std::string();
  // Registered before being made frontmost. With no application, the workspace is still told, so
  // the previous one does not linger.
  if (app) workspace_.addRunningApplication(*app);
  workspace_.setFrontmostApplication(app);
}

}  // namespace tavrin::platform::x11
