// PortalRequest: one call of a desktop portal method that answers later
// through a Request object (org.freedesktop.portal.Request): the method's
// reply names the request's path, and the answer comes as that object's
// Response signal (0 done, 1 cancelled by the person, 2 failed) with a
// dictionary of results. The signal is watched before the call, on the path
// the handle token predicts, so a quick answer is not lost; a reply naming
// another path (older portals) moves the watch there.
// Owned by its caller; dropping it drops an answer still to come. Runs on the
// thread that serves the bus connection, which must outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

namespace tavrin::platform::dbus {

class PortalRequest {
 public:
  static constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

  enum class Outcome : std::uint32_t { done = 0, cancelled = 1, failed = 2 };
  struct Response {
    std::uint32_t code = 0;
    // The results dictionary (a{sv}), ready to read; valid during the answer only.
    sd_bus_message* results = nullptr;
    bool done() const { return code == static_cast<std::uint32_t>(Outcome::done); }
  };
  // Adds the method's arguments; the options dictionary must carry
  // "handle_token" = `handleToken` (`appendHandleToken` does that).
  using Arguments = std::function<int(sd_bus_message* call, const std::string& handleToken)>;
  // Runs once: the Response, or the method's error.
  using Answer = std::function<void(Result<Response>)>;

  // Calls `method` of `interface` on the portal.
  static Result<std::unique_ptr<PortalRequest>> send(sd_bus* bus, const char* interface, const char* method,
                                                     const Arguments& arguments, Answer answer);
  // One dictionary entry {"handle_token", <s token>}, inside an open a{sv}.
  static int appendHandleToken(sd_bus_message* call, const std::string& token);
  // A token no other call of this process uses ("tavrin1", "tavrin2", ...).
  static std::string newToken();

  ~PortalRequest();
  PortalRequest(const PortalRequest&) = delete;
  PortalRequest& operator=(const PortalRequest&) = delete;

  bool answered() const { return answered_; }
  const std::string& path() const { return path_; }

 private:
  PortalRequest() = default;
  friend struct PortalRequestCallbacks;
  int watch(const std::string& path);
  void finish(Result<Response> outcome);

  sd_bus* bus_ = nullptr;
  sd_bus_slot* call_ = nullptr;
  sd_bus_slot* match_ = nullptr;
  std::string path_;
  Answer answer_;
  bool answered_ = false;
};

}  // namespace tavrin::platform::dbus
