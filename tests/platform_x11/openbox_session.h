// OpenboxSession: a real window manager (openbox, its stock configuration)
// on a test's X display, started before the application connects and
// stopped with the test, so what a managing window manager does to our
// windows (honouring or refusing their size hints, the actions it allows)
// is what the test sees. Test support only.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace tavrin::testing {

class OpenboxSession {
 public:
  OpenboxSession() = default;
  ~OpenboxSession() { stop(); }
  OpenboxSession(const OpenboxSession&) = delete;
  OpenboxSession& operator=(const OpenboxSession&) = delete;

  // Starts openbox on `display`; true once it manages the screen (it
  // names itself on the root window), false when it never did.
  bool start(const std::string& display, Display* watcher) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("DISPLAY", display.c_str(), 1);
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (managing(watcher)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  static bool managing(Display* d) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const bool ok = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &actual, &format,
                                       &count, &after, &data) == Success &&
                    data != nullptr && count == 1;
    if (data) XFree(data);
    return ok;
  }

  pid_t pid_ = -1;
};

}  // namespace tavrin::testing
