// RemoteDesktopPortal: a keyboard lent by the desktop through the
// RemoteDesktop portal (org.freedesktop.portal.RemoteDesktop on the session
// bus), for typing the paste chord into a native Wayland window where the
// compositor offers no virtual keyboard of its own. One session is asked for
// at start (CreateSession, SelectDevices for the keyboard, Start: the person
// consents once) and held while this lives. Where the portal is version 2 or
// later the consent is asked to persist (persist_mode 2) and the token it
// hands back is passed to `tokenChanged` for the caller to keep and to give
// back on the next start, so the person is not asked again.
// No portal, a refusal or a closed session leave it not ready: `typeChord`
// then types nothing and says so; `refusal` says who refused. A new consent
// is a new object. The bus is served on the main run loop.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbus/portal_request.h"
#include "platform/result.h"
#include "platform/run_loop.h"

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

namespace tavrin::platform::dbus {

class RemoteDesktopPortal {
 public:
  enum class State { asking, ready, refused, closed };
  // Why the state is `refused`: the person said no in the dialog (or granted
  // no keyboard), the dialog ended without an answer, there is no portal, or
  // a call failed.
  enum class Refusal { none, declined, unanswered, unavailable, failed };
  struct Hooks {
    // The portal's new restore token (never logged: it stands for the consent).
    std::function<void(const std::string& token)> tokenChanged;
    // Each change of state, with who refused and why for `refused` and `closed`.
    std::function<void(State state, Refusal refusal, const std::string& why)> stateChanged;
  };

  // Connects to the session bus at `address` (empty: the user's) and asks
  // for the session, giving back `restoreToken` where the portal takes one.
  static Result<std::unique_ptr<RemoteDesktopPortal>> start(const std::string& address,
                                                            const std::string& restoreToken, Hooks hooks);
  ~RemoteDesktopPortal();
  RemoteDesktopPortal(const RemoteDesktopPortal&) = delete;
  RemoteDesktopPortal& operator=(const RemoteDesktopPortal&) = delete;

  State state() const { return state_; }
  Refusal refusal() const { return refusal_; }
  bool ready() const { return state_ == State::ready; }
  // The portal's interface version; 0 until it answered.
  std::uint32_t version() const { return version_; }

  // Presses the key symbols in order and releases them in reverse, each
  // key's call answered before the next goes (blocking the thread for as
  // long, at most a second a key). False unless the session is ready and
  // every call succeeded; a chord that fails part-way releases what it pressed.
  bool typeChord(const std::vector<unsigned long>& keysyms);
  // Serves what the bus has queued.
  void pump();

  static const char* nameOf(State state);

 private:
  RemoteDesktopPortal() = default;
  friend struct RemoteDesktopCallbacks;
  void askVersion();
  void versionAnswered(sd_bus_message* reply);
  void createSession();
  void selectDevices();
  void startSession();
  void started(sd_bus_message* results);
  void refuse(Refusal refusal, const std::string& why);
  void closeWith(const std::string& why);
  void become(State state, const std::string& why);
  bool sendKey(unsigned long keysym, bool down);
  bool pressAndRelease(const std::vector<unsigned long>& keysyms);
  // A portal request's answer: the results when it was granted, else refused.
  using Granted = std::function<void(sd_bus_message* results)>;
  void ask(const char* method, const char* what, PortalRequest::Arguments arguments, Granted granted);

  sd_bus* bus_ = nullptr;
  sd_bus_slot* versionCall_ = nullptr;
  sd_bus_slot* closedMatch_ = nullptr;
  std::unique_ptr<PortalRequest> request_;
  std::string restoreToken_;
  std::string session_;
  std::uint32_t version_ = 0;
  State state_ = State::asking;
  Refusal refusal_ = Refusal::none;
  Hooks hooks_;
  SourceHandle source_;
  bool pumpQueued_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin::platform::dbus
