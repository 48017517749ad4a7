/*
 * Owns one Xlib connection with a small window of its own, and replaces Xlib's process-wide error
 * handlers. Both ways of connecting install the handlers first, so a failed request is recorded
 * instead of ending the process, as Xlib's default handler would. The recorded code is shared by
 * all connections and keeps only the latest error: clear it, make the request, wait for a reply,
 * then read it.
 */
#include "platform/x11/x_display.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tavrin::platform::x11 {

namespace {

std::atomic<int> lastErrorCode{0};
std::mutex lineMutex;
std::string lostLine = "tavrin: the X display closed the connection; quitting";

int onError(Display*, XErrorEvent* error) {
  lastErrorCode = error->error_code;
  return 0;
}

// Xlib ends the process after this returns; the line says why first.
int onConnectionLost(Display*) {
  std::string line;
  {
    // Copied under the lock so that writing to stderr happens without holding it.
    std::lock_guard lock(lineMutex);
    line = lostLine;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  ::_exit(EXIT_FAILURE);
}

void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Has to precede other Xlib calls, which is why open() and reachable() both begin here.
    XInitThreads();
    XSetErrorHandler(onError);
    XSetIOErrorHandler(onConnectionLost);
  });
}

}  // namespace

Result<std::unique_ptr<XDisplay>> XDisplay::open(const std::string& name) {
  installHandlers();
  // A null name makes Xlib use the DISPLAY environment variable.
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) {
    return Error{"X11", 1, "cannot open the X11 display \"" + name + "\""};
  }
  return std::unique_ptr<XDisplay>(new XDisplay(display));
}

bool XDisplay::reachable(const std::string& name) {
  installHandlers();
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

XDisplay::XDisplay(Display* display) : display_(display) {
  XSetWindowAttributes attributes = {};
  attributes.event_mask = PropertyChangeMask;
  // An InputOnly window draws nothing and must have border width 0; property changes on it arrive
  // as events.
  window_ = XCreateWindow(display_, root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                          CWEventMask, &attributes);
}

XDisplay::~XDisplay() {
  if (window_ != 0) XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

Atom XDisplay::atom(const char* name) const { return XInternAtom(display_, name, False); }

std::string XDisplay::atomName(Atom atom) const {
  if (atom == None) return {};
  char* name = XGetAtomName(display_, atom);
  if (name == nullptr) return {};
  std::string result(name);
  XFree(name);
  return result;
}

bool XDisplay::waitEvent(XEvent& event, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Checked before polling: events Xlib has already read into its queue would not make the
    // socket readable. Even a wait of 0 seconds returns a queued event.
    if (XPending(display_) > 0) {
      XNextEvent(display_, &event);
      return true;
    }
    // Rounds down to whole milliseconds, so 0.4 ms left counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The result of poll is not needed: after data, a timeout or a signal, the loop checks the
    // queue and the deadline again.
    pollfd entry = {fd(), POLLIN, 0};
    ::poll(&entry, 1, static_cast<int>(left.count()));
  }
}

void XDisplay::clearError() { lastErrorCode = 0; }

int XDisplay::lastError() { return lastErrorCode; }

void XDisplay::setConnectionLostLine(std::string line) {
  std::lock_guard lock(lineMutex);
  lostLine = std::move(line);
}

}  // namespace tavrin::platform::x11
