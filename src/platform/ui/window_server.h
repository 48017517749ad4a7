// WindowServer: where platform windows go on a real display. Windows tell the
// installed server (if any) when they are ordered in or out, moved, made key
// or destroyed; without one they stay the recorded state they always were,
// and application code never knows which. The server owns nothing of the
// window. Main thread only.
#pragma once

#include <functional>

namespace tavrin::platform {

class Window;

class WindowServer {
 public:
  virtual ~WindowServer() = default;
  virtual void windowDidOrderFront(Window& window) = 0;
  virtual void windowDidOrderOut(Window& window) = 0;
  virtual void windowDidChangeFrame(Window& window) = 0;
  virtual void windowDidBecomeKey(Window& window) = 0;
  virtual void windowWillBeDestroyed(Window& window) = 0;
  // While the window shows, a press outside it or Escape calls `dismiss`
  // (transient popovers, menus); the server may hold the pointer meanwhile.
  virtual void dismissOnPressOutside(Window& window, std::function<void()> dismiss) = 0;

  // The server windows report to; null when none is installed.
  static WindowServer* installed();
  // Installs a server (null removes it); the caller keeps it alive meanwhile.
  static void install(WindowServer* server);
};

}  // namespace tavrin::platform
