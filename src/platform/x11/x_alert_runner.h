// XAlertRunner: answers the application's alerts with a modal dialog on the
// X server, transient for the key window (a sheet: for its own window) and
// laid out by AlertWindow (the first button with Return, a "Cancel" button
// with Escape; without one Escape does nothing, as on the Mac). runModal
// waits in a nested run of the main loop until a button is pressed and
// answers its response, the same number a scripted answer gives; meanwhile
// the application refuses input to the windows the dialog blocks (every
// other one; a sheet's own window). Closing the dialog from the window
// manager presses Cancel when there is one. The application's end (a quit
// from inside the dialog, a signal) ends the wait with ModalResponse::abort,
// and after it no dialog shows. Installed as the alerts' responder while it
// lives. Main thread.
#pragma once

#include <memory>

#include "platform/ui/alert.h"
#include "platform/ui/window.h"
#include "platform/x11/x_window_server.h"

namespace tavrin::platform::x11 {

class XAlertRunner {
 public:
  explicit XAlertRunner(XWindowServer& server);
  ~XAlertRunner();
  XAlertRunner(const XAlertRunner&) = delete;
  XAlertRunner& operator=(const XAlertRunner&) = delete;

  int run(const Alert& alert);
  // The dialog on screen now, or null.
  Window* shownWindow() const { return shown_; }

 private:
  XWindowServer& server_;
  Window* shown_ = nullptr;
};

}  // namespace tavrin::platform::x11
