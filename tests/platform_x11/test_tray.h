// TestTray: an X system tray of the test's own. It owns the screen's
// "_NET_SYSTEM_TRAY_S0" selection, announces itself, receives dock requests,
// embeds a window and clicks it. Test support only.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/x11/x_display.h"

namespace tavrin::testing {

class TestTray {
 public:
  explicit TestTray(const std::string& display) : display_(std::move(*platform::x11::XDisplay::open(display))) {
    Display* dpy = display_->get();
    window_ = XCreateSimpleWindow(dpy, display_->root(), 0, 0, 100, 30, 0, 0, WhitePixel(dpy, 0));
    XMapWindow(dpy, window_);
    XSetSelectionOwner(dpy, display_->atom("_NET_SYSTEM_TRAY_S0"), window_, CurrentTime);
    // A tray that starts announces itself to every client.
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = display_->root();
    manager.xclient.message_type = display_->atom("MANAGER");
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(display_->atom("_NET_SYSTEM_TRAY_S0"));
    manager.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(dpy, display_->root(), False, StructureNotifyMask, &manager);
    XSync(dpy, False);
  }
  ~TestTray() {
    XDestroyWindow(display_->get(), window_);
    XSync(display_->get(), False);
  }

  ::Window window() const { return window_; }
  Display* get() const { return display_->get(); }
  platform::x11::XDisplay& display() { return *display_; }

  // The window of the next dock request, if one arrives within the time the icon's side takes.
  ::Window takeDockRequest(const std::function<void()>& serveIcon) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      serveIcon();
      XEvent event;
      if (!display_->waitEvent(event, 0.02)) continue;
      if (event.type == ClientMessage && event.xclient.message_type == display_->atom("_NET_SYSTEM_TRAY_OPCODE") &&
          event.xclient.data.l[1] == 0) {
        return static_cast<::Window>(event.xclient.data.l[2]);
      }
    }
    return 0;
  }

  void embed(::Window icon) {
    XReparentWindow(get(), icon, window_, 4, 4);
    XMapWindow(get(), icon);
    XSync(get(), False);
  }

  void click(::Window icon, unsigned button) {
    XEvent event{};
    event.xbutton.window = icon;
    event.xbutton.button = button;
    event.xbutton.same_screen = True;
    event.xbutton.type = ButtonPress;
    XSendEvent(get(), icon, False, ButtonPressMask, &event);
    event.xbutton.type = ButtonRelease;
    XSendEvent(get(), icon, False, ButtonReleaseMask, &event);
    XSync(get(), False);
  }

 private:
  std::unique_ptr<platform::x11::XDisplay> display_;
  ::Window window_ = 0;
};

}  // namespace tavrin::testing
