// The stand-in desktop ties the stand-in applications to the workspace and
// the keyboard: it registers them as running, makes one frontmost (the
// workspace's front application and the system-wide element's focus), and
// routes key events that reach "another application" to the stand-in that is
// frontmost. Applications are held by reference; remove them (or `reset`)
// before they are destroyed. Stand-ins made by `adoptFrontApplication` are
// owned here until `reset`.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/desktop/front_application.h"
#include "platform/guarded.h"

namespace tavrin::platform {

class StandInDesktop {
 public:
  static StandInDesktop& shared();

  // Routes the keyboard's events for other applications here (idempotent).
  void install();

  void add(StandInApplication& app);
  void bringToFront(StandInApplication& app);
  // No application has the focus.
  void clearFront();
  // The application quits: terminated in the workspace, no longer frontmost.
  void quit(StandInApplication& app);
  void remove(StandInApplication& app);

  StandInApplication* frontmost() const;
  // Gives the workspace's front application (set by a test or the desktop
  // configuration file) a stand-in owned here when it has none, so a delivery
  // lands in a buffer; the front stand-in, or none when nothing is in front.
  StandInApplication* adoptFrontApplication();
  // Hands a key event to the front stand-in; false when none took it.
  bool deliver(const KeyEvent& event);

  // Forgets every application and clears the workspace's front application.
  void reset();

 private:
  struct State {
    std::vector<StandInApplication*> apps;
    std::vector<std::unique_ptr<StandInApplication>> owned;
    bool installed = false;
  };
  Guarded<State> state_;
};

}  // namespace tavrin::platform
