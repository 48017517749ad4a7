// OpenboxSession: a real window manager (openbox, its stock configuration)
// on a test's X display, started before the application connects and
// stopped with the test, so what a managing window manager does to our
// windows (honouring or refusing their size hints, the actions it allows)
// is what the test sees. Test support only.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/ends_with_test.h"

namespace tavrin::testing {

class OpenboxSession {
 public:
  OpenboxSession() = default;
  ~OpenboxSession() { stop(); }
  OpenboxSession(const OpenboxSession&) = delete;
  OpenboxSession& operator=(const OpenboxSession&) = delete;

  // Starts openbox on `display`; true once it manages windows, false when
  // it never did. It names itself on the root window early in its start:
  // a probe window it frames shows it has finished.
  bool start(const std::string& display, Display* watcher) {
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      endWithTest(test);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto waitFor = [&until](const std::function<bool()>& done) {
      while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return false;
    };
    if (!waitFor([watcher] { return has(watcher, DefaultRootWindow(watcher), "_NET_SUPPORTING_WM_CHECK"); })) {
      return false;
    }
    // A window mapped while openbox still starts can be lost (it drops what
    // came before it was ready): the probe is mapped again until framed.
    const ::Window probe = XCreateSimpleWindow(watcher, DefaultRootWindow(watcher), 0, 0, 10, 10, 0, 0, 0);
    bool framed = false;
    while (!framed && std::chrono::steady_clock::now() < until) {
      XUnmapWindow(watcher, probe);
      XMapWindow(watcher, probe);
      XSync(watcher, False);
      for (int i = 0; i < 50 && !framed; ++i) {
        framed = has(watcher, probe, "WM_STATE");
        if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    XDestroyWindow(watcher, probe);
    XSync(watcher, False);
    return framed;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  static bool has(Display* d, ::Window window, const char* property) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(d, window, XInternAtom(d, property, False), 0, 1, False, AnyPropertyType,
                                       &actual, &format, &count, &after, &data) == Success &&
                    actual != None;
    if (data) XFree(data);
    return ok;
  }

  pid_t pid_ = -1;
};

}  // namespace tavrin::testing
