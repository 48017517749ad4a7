// XDisplay: one connection to an X server, with the atoms this layer uses and
// a hidden window of its own for selections and properties. A connection is
// used by one thread only (the main thread in the application).
// A lost connection ends the process with one clear line on stderr (Xlib
// cannot go on after it); protocol errors (a window that went away) are
// counted, never fatal.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "platform/result.h"

namespace tavrin::platform::x11 {

class XDisplay {
 public:
  // The display named (empty: $DISPLAY as the start-up read it, passed in).
  static Result<std::unique_ptr<XDisplay>> open(const std::string& name);
  // Whether a display answers; the connection is closed again.
  static bool reachable(const std::string& name);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  Display* get() const { return display_; }
  int fd() const { return ConnectionNumber(display_); }
  ::Window root() const { return DefaultRootWindow(display_); }
  // The hidden window made with the connection.
  ::Window window() const { return window_; }
  Atom atom(const char* name) const;
  std::string atomName(Atom atom) const;

  // Waits up to `seconds` for the next event; false on a time-out.
  bool waitEvent(XEvent& event, double seconds);

  // The protocol error code of the last failed request since `clearError`.
  static void clearError();
  static int lastError();
  // What a lost connection runs before the process ends (a log line).
  static void setConnectionLostLine(std::string line);

 private:
  explicit XDisplay(Display* display);
  Display* display_;
  ::Window window_ = 0;
};

}  // namespace tavrin::platform::x11
