/*
 * Sends a portal method call and turns its two-stage answer, a method reply and then a signal,
 * into one run of a callback. send() installs the signal match before the call leaves; onReply
 * compares the path the portal really used, and onResponse delivers the result. Both end in
 * finish(), which lets the first outcome through and drops later ones. The slots carry a raw
 * pointer to the request, so it has to stay at one heap address and release them when it dies.
 */
#include "platform/dbus/portal_request.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstring>

namespace tavrin::platform::dbus {

namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

Error requestError(int code, const std::string& message) { return Error{"PortalRequest", code, message}; }

// Where the portal puts the request of `token` for this connection: the
// unique name without its colon, dots made underscores.
std::string predictedPath(sd_bus* bus, const std::string& token) {
  // A connection named ":1.42" with the token "tavrin3" gives
  // /org/freedesktop/portal/desktop/request/1_42/tavrin3. An empty result means no name was
  // obtained; watch() turns it into -EINVAL.
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus, &unique) < 0 || !unique) return {};
  std::string sender = unique[0] == ':' ? unique + 1 : unique;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(PortalRequest::kPortalPath) + "/request/" + sender + "/" + token;
}

}  // namespace

struct PortalRequestCallbacks {
  static int onReply(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* request = static_cast<PortalRequest*>(data);
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
      // No Response signal follows an error reply, so the request ends here.
      request->finish(requestError(sd_bus_message_get_errno(reply),
                                   std::string(error->name ? error->name : "error") + ": " +
                                       (error->message ? error->message : "")));
      return 0;
    }
    const char* path = nullptr;
    if (sd_bus_message_read(reply, "o", &path) < 0 || !path) {
      request->finish(requestError(EBADMSG, "the portal's reply names no request"));
      return 0;
    }
    if (request->path_ != path) {
      const int r = request->watch(path);
      if (r < 0) request->finish(requestError(-r, std::string("cannot watch the request: ") + std::strerror(-r)));
    }
    return 0;
  }

  static int onResponse(sd_bus_message* signal, void* data, sd_bus_error*) {
    auto* request = static_cast<PortalRequest*>(data);
    std::uint32_t code = 0;
    if (sd_bus_message_read(signal, "u", &code) < 0) {
      request->finish(requestError(EBADMSG, "the portal's response is malformed"));
      return 0;
    }
    // The code has been read, so the message's read position now stands at the results dictionary.
    // The pointer is borrowed: no reference is taken for the answer.
    request->finish(PortalRequest::Response{code, signal});
    return 0;
  }
};

std::string PortalRequest::newToken() {
  static std::atomic<unsigned> counter{0};
  return "tavrin" + std::to_string(++counter);
}

int PortalRequest::appendHandleToken(sd_bus_message* call, const std::string& token) {
  return sd_bus_message_append(call, "{sv}", "handle_token", "s", token.c_str());
}

Result<std::unique_ptr<PortalRequest>> PortalRequest::send(sd_bus* bus, const char* interface, const char* method,
                                                           const Arguments& arguments, Answer answer) {
  std::unique_ptr<PortalRequest> request(new PortalRequest());
  request->bus_ = bus;
  request->answer_ = std::move(answer);
  const std::string token = newToken();
  int r = request->watch(predictedPath(bus, token));
  sd_bus_message* call = nullptr;
  if (r >= 0) r = sd_bus_message_new_method_call(bus, &call, kPortal, kPortalPath, interface, method);
  if (r >= 0) r = arguments(call, token);
  if (r >= 0) r = sd_bus_call_async(bus, &request->call_, call, &PortalRequestCallbacks::onReply, request.get(), 0);
  // sd_bus_call_async holds its own reference, so ours is dropped on success and on failure alike;
  // a null message is fine here.
  sd_bus_message_unref(call);
  // After a failed step the answer never runs: the error is the return value, and the unique_ptr
  // releases a match already installed.
  if (r < 0) return requestError(-r, std::string("cannot call ") + method + ": " + std::strerror(-r));
  return request;
}

int PortalRequest::watch(const std::string& path) {
  sd_bus_slot_unref(match_);
  match_ = nullptr;
  path_ = path;
  if (path.empty()) return -EINVAL;
  // Added before the call goes out: the bus handles one connection's messages in order.
  return sd_bus_match_signal(bus_, &match_, kPortal, path.c_str(), kRequestInterface, "Response",
                             &PortalRequestCallbacks::onResponse, this);
}

void PortalRequest::finish(Result<Response> outcome) {
  if (answered_) return;
  answered_ = true;
  match_ = sd_bus_slot_unref(match_);
  call_ = sd_bus_slot_unref(call_);
  // The answer may drop this request: nothing of it is used after the call.
  Answer answer = std::move(answer_);
  if (answer) answer(std::move(outcome));
}

PortalRequest::~PortalRequest() {
  sd_bus_slot_unref(match_);
  sd_bus_slot_unref(call_);
}

}  // namespace tavrin::platform::dbus
