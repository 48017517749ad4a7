// PasteClient: an application a person types into, in a test: a window of a
// class and a process id that holds the input focus once activated, on a
// connection and thread of its own. On its paste chord it asks for the text
// (CLIPBOARD for Control+V and Control+Shift+V, PRIMARY for Shift+Insert) and
// keeps what it received; a client that never pastes ignores every key.
// Activation names the window in _NET_ACTIVE_WINDOW (as a window manager
// would) or only gives it the focus (no window manager). Test support only.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::testing {

class PasteClient {
 public:
  enum class Pastes { onControlV, onControlShiftV, onShiftInsert, never };
  enum class Activation { windowManager, focusOnly };

  PasteClient(const std::string& display, const std::string& windowClass, long pid, Pastes pastes)
      : pastes_(pastes) {
    display_ = XOpenDisplay(display.c_str());
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 120, 60, 0, 0, 0);
    std::string instance = windowClass;
    XClassHint hint = {instance.data(), const_cast<char*>(windowClass.c_str())};
    XSetClassHint(display_, window_, &hint);
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XSelectInput(display_, window_, KeyPressMask);
    XMapWindow(display_, window_);
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~PasteClient() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }
  PasteClient(const PasteClient&) = delete;
  PasteClient& operator=(const PasteClient&) = delete;

  Window window() const { return window_; }

  // Gives this window the focus through `person`, the test's own connection.
  void activate(Display* person, Activation activation) const {
    const Window root = DefaultRootWindow(person);
    XSetInputFocus(person, window_, RevertToParent, CurrentTime);
    const Atom active = XInternAtom(person, "_NET_ACTIVE_WINDOW", False);
    if (activation == Activation::windowManager) {
      long value = static_cast<long>(window_);
      XChangeProperty(person, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value),
                      1);
    } else {
      XDeleteProperty(person, root, active);
    }
    XSync(person, False);
  }

  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Keys that reached the window, pasting or not.
  int keyPresses() const { return keyPresses_; }
  // Every paste asked for has been answered.
  bool settled() const { return asked_ == answered_; }

 private:
  // The selection this key asks for, or None.
  Atom selectionFor(XKeyEvent& key) const {
    const KeySym symbol = XLookupKeysym(&key, 0);
    const bool control = (key.state & ControlMask) != 0;
    const bool shift = (key.state & ShiftMask) != 0;
    switch (pastes_) {
      case Pastes::onControlV:
        return symbol == XK_v && control && !shift ? XInternAtom(display_, "CLIPBOARD", False) : None;
      case Pastes::onControlShiftV:
        return symbol == XK_v && control && shift ? XInternAtom(display_, "CLIPBOARD", False) : None;
      case Pastes::onShiftInsert:
        return symbol == XK_Insert && shift && !control ? XA_PRIMARY : None;
      case Pastes::never:
        break;
    }
    return None;
  }

  void serve() {
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Atom pasted = XInternAtom(display_, "PASTED", False);
    while (!stop_) {
      if (XPending(display_) == 0) {
        pollfd entry = {ConnectionNumber(display_), POLLIN, 0};
        ::poll(&entry, 1, 20);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress) {
        const Atom selection = selectionFor(event.xkey);
        if (selection != None) {
          ++asked_;
          XConvertSelection(display_, selection, utf8, pasted, window_, event.xkey.time);
        }
        XFlush(display_);
        ++keyPresses_;
      }
      if (event.type == SelectionNotify) {
        if (event.xselection.property != None) keep(pasted);
        ++answered_;
      }
    }
  }

  void keep(Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success && data != nullptr) {
      text.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
    std::lock_guard lock(mutex_);
    received_.push_back(text);
  }

  const Pastes pastes_;
  std::atomic<int> keyPresses_{0};
  std::atomic<int> asked_{0};
  std::atomic<int> answered_{0};
  Display* display_ = nullptr;
  Window window_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
};

}  // namespace tavrin::testing
