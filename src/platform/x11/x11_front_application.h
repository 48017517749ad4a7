// X11FrontApplication: the workspace's front application on an X11 desktop.
// The window manager names the active window on the root window
// (_NET_ACTIVE_WINDOW); its process id (_NET_WM_PID) and class (WM_CLASS)
// make the running application. Without that property (no window manager,
// or one that does not set it) the window holding the input focus, walked up
// to its top-level client, is the active one. Changes arrive as property
// events on the root window and focus events on the top-level windows, read
// on the main run loop: nothing is polled. Under XWayland no X window is
// active while a native Wayland window has the focus: the native front, where
// one is set, answers then.
// Main thread only; the connection is borrowed and must outlive this.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/desktop/running_application.h"
#include "platform/desktop/workspace.h"
#include "platform/x11/x_display.h"

namespace tavrin::platform::x11 {

class X11FrontApplication {
 public:
  X11FrontApplication(XDisplay& display, Workspace& workspace);

  // Reads the active window now and watches the root window from here on.
  void start();
  // Handles one event of the connection; false when it was not for this.
  bool handle(const XEvent& event);
  // The front application while no X window is active (a native window's).
  void setNativeFront(std::function<std::optional<RunningApplication>()> answer) { nativeFront_ = std::move(answer); }
  // Reads the front application again (the focus moved between native windows).
  void refresh();

  // The active window and the class of its application (empty when unknown).
  ::Window activeWindow() const { return active_; }
  const std::string& activeClass() const { return class_; }

  // The application a window belongs to; nothing for no window.
  std::optional<RunningApplication> applicationOf(::Window window) const;

 private:
  ::Window readActiveWindow() const;
  // The top-level client of the window with the input focus; 0 for none.
  ::Window focusedClient() const;
  void watchFocus(::Window window);

  XDisplay& display_;
  Workspace& workspace_;
  Atom activeAtom_;
  Atom pidAtom_;
  Atom stateAtom_;
  ::Window active_ = 0;
  std::string class_;
  std::function<std::optional<RunningApplication>()> nativeFront_;
};

}  // namespace tavrin::platform::x11
