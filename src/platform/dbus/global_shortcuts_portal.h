// GlobalShortcutsPortal: shortcuts the desktop itself runs for us, through the
// GlobalShortcuts portal on the session bus (org.freedesktop.portal.Desktop,
// interface org.freedesktop.portal.GlobalShortcuts). Where a compositor lets
// only its own bindings see keys, this is how a chord reaches us while a
// native window has focus.
//
// A program outside a sandbox names itself first (the host registry's
// Register, with its desktop file's name; older portals lack it and that is
// fine): desktops file the shortcuts under it. Chosen by asking, never by the
// desktop's name: the interface's "version" property is read first, then a session is made (CreateSession) and the
// shortcuts are bound (BindShortcuts), each answered through a portal request.
// Some front ends list the interface yet have no backend: their session
// request answers "failed". Any refusal leaves the portal `unavailable` with
// the reason, and nothing else changes. Once `bound`, the desktop's own
// trigger for each shortcut (its "trigger_description", which may differ from
// the one asked for, or be empty when the chord was taken) is known, and the
// Activated / Deactivated signals of our session come as key presses and
// releases. A later ShortcutsChanged (the person reassigned one) updates the
// triggers. The session is closed when this is dropped.
//
// Bus traffic is served on the main run loop; main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbus/portal_request.h"
#include "platform/result.h"
#include "platform/run_loop.h"

namespace tavrin::platform::dbus {

class GlobalShortcutsPortal {
 public:
  static constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

  struct Shortcut {
    std::string id;
    std::string description;
    // In the XDG shortcut syntax ("CTRL+ALT+D"); the desktop may pick another.
    std::string preferredTrigger;
  };
  enum class State { asking, bound, unavailable };
  enum class Key { pressed, released };
  struct Handlers {
    // A shortcut of ours was pressed or let go.
    std::function<void(const std::string& id, Key key)> onKey;
    // The state or a trigger changed.
    std::function<void()> onChange;
  };

  // Connects to the session bus at `address` (empty: the user's) and starts
  // asking for `shortcuts` as application `appId` (the desktop file's name);
  // fails only without a bus.
  static Result<std::unique_ptr<GlobalShortcutsPortal>> start(const std::string& address, const std::string& appId,
                                                             std::vector<Shortcut> shortcuts, Handlers handlers);
  ~GlobalShortcutsPortal();
  GlobalShortcutsPortal(const GlobalShortcutsPortal&) = delete;
  GlobalShortcutsPortal& operator=(const GlobalShortcutsPortal&) = delete;

  State state() const { return state_; }
  // The interface's version; 0 until read.
  unsigned version() const { return version_; }
  // Why the portal is unavailable (empty otherwise).
  const std::string& problem() const { return problem_; }
  const std::vector<Shortcut>& shortcuts() const { return shortcuts_; }
  // The desktop's trigger for shortcut `id` once bound ("" when it gave none).
  std::optional<std::string> trigger(const std::string& id) const;
  // Serves what the bus has queued.
  void pump();

 private:
  GlobalShortcutsPortal() = default;
  friend struct GlobalShortcutsCallbacks;
  void createSession();
  void bindShortcuts();
  void fail(std::string problem);
  void bound(sd_bus_message* results);
  void readTriggers(sd_bus_message* shortcuts);
  void changed();
  int appendShortcuts(sd_bus_message* call) const;

  sd_bus* bus_ = nullptr;
  sd_bus_slot* versionCall_ = nullptr;
  sd_bus_slot* activated_ = nullptr;
  sd_bus_slot* deactivated_ = nullptr;
  sd_bus_slot* shortcutsChanged_ = nullptr;
  std::unique_ptr<PortalRequest> request_;
  std::vector<Shortcut> shortcuts_;
  Handlers handlers_;
  State state_ = State::asking;
  unsigned version_ = 0;
  std::string problem_;
  std::string session_;
  std::map<std::string, std::string> triggers_;
  SourceHandle source_;
};

}  // namespace tavrin::platform::dbus
