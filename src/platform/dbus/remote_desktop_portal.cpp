/*
 * Obtains a keyboard from the desktop through a chain of portal calls and then sends key presses
 * over it. start() asks for the interface version; each granted step starts the next, from
 * createSession() through selectDevices() and startSession() to started(), which makes the state
 * ready. ask() is the common path of these steps and sends a failed one to refuse(). The steps are
 * asynchronous and advance in pump(), while keys are sent with blocking calls. Every change of
 * state goes through become(), which tells the hook.
 */
#include "platform/dbus/remote_desktop_portal.h"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/dbus/session_bus.h"

namespace tavrin::platform::dbus {

namespace {

constexpr const char* kRemoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
// A bit in the portal's device mask, used both to ask for the keyboard and to test what was
// granted.
constexpr std::uint32_t kKeyboard = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Shift alone changes nothing in the focused window.
constexpr unsigned long kShiftL = 0xffe1;
// A portal that does not answer a key within this is taken as failing.
constexpr std::uint64_t kKeyAnswerLimitMicroseconds = 1'000'000;

// The values of a results dictionary (a{sv}) this class reads.
struct Results {
  // An empty optional means the key was absent or its value had another type than expected; the
  // readers decide whether that matters.
  std::optional<std::string> sessionHandle;
  std::optional<std::string> restoreToken;
  std::optional<std::uint32_t> devices;
};

// Accepts a signature of exactly one string or one object path: "s" and "o" pass, "as" and "ss" do
// not.
bool isText(const char* contents) { return (contents[0] == 's' || contents[0] == 'o') && contents[1] == 0; }

std::optional<std::string> readString(sd_bus_message* m, const char* contents) {
  const char* value = nullptr;
  // The variant's own signature goes back in as the expected one, so one call reads both kinds of
  // text. The pointer belongs to the message, hence the copy.
  if (sd_bus_message_read(m, "v", contents, &value) < 0 || !value) return std::nullopt;
  return std::string(value);
}

Results readResults(sd_bus_message* m) {
  Results results;
  if (!m || sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return results;
  // Entering gives 0 at the end of the array and a negative value on a malformed one; either way
  // what was read so far is returned.
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0 || sd_bus_message_peek_type(m, &type, &contents) < 0 || !contents) {
      break;
    }
    const std::string name = key ? key : "";
    if (name == "session_handle" && isText(contents)) {
      results.sessionHandle = readString(m, contents);
    } else if (name == "restore_token" && isText(contents)) {
      results.restoreToken = readString(m, contents);
    } else if (name == "devices" && std::strcmp(contents, "u") == 0) {
      std::uint32_t devices = 0;
      if (sd_bus_message_read(m, "v", "u", &devices) >= 0) results.devices = devices;
    } else {
      // Values of other keys, or of types this class does not expect.
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return results;
}

}  // namespace

// The bus's calls into the portal client.
struct RemoteDesktopCallbacks {
  static int onVersion(sd_bus_message* reply, void* data, sd_bus_error*) {
    static_cast<RemoteDesktopPortal*>(data)->versionAnswered(reply);
    return 0;
  }
  static int onClosed(sd_bus_message*, void* data, sd_bus_error*) {
    static_cast<RemoteDesktopPortal*>(data)->closeWith("the desktop closed the remote desktop session");
    return 0;
  }
};

const char* RemoteDesktopPortal::nameOf(State state) {
  switch (state) {
    case State::asking: return "asking";
    case State::ready: return "ready";
    case State::refused: return "refused";
    case State::closed: return "closed";
  }
  return "?";
}

Result<std::unique_ptr<RemoteDesktopPortal>> RemoteDesktopPortal::start(const std::string& address,
                                                                        const std::string& restoreToken,
                                                                        Hooks hooks) {
  std::unique_ptr<RemoteDesktopPortal> portal(new RemoteDesktopPortal());
  auto opened = SessionBus::open(address, "RemoteDesktopPortal");
  if (!opened) return opened.error();
  sd_bus* bus = *opened;
  portal->bus_ = bus;
  portal->restoreToken_ = restoreToken;
  portal->hooks_ = std::move(hooks);
  RemoteDesktopPortal* raw = portal.get();
  // The raw pointer stays good when the unique_ptr is moved to the caller, since the object itself
  // does not move. The destructor cancels this source first.
  portal->source_ = RunLoop::main().addReadSource(sd_bus_get_fd(bus), [raw] { raw->pump(); });
  portal->askVersion();
  // The source wakes on incoming data, so the queued question is pushed out here. If it could not
  // even be queued, stateChanged has already run, before the caller holds the object.
  portal->pump();
  return portal;
}

RemoteDesktopPortal::~RemoteDesktopPortal() {
  // The order matters: pumping stops first, then the request and slots whose callbacks point at
  // this object go, and the connection they use is closed last.
  source_.cancel();
  request_.reset();
  sd_bus_slot_unref(versionCall_);
  sd_bus_slot_unref(closedMatch_);
  // closeWith() empties session_, so a session the desktop has closed is not closed again.
  if (bus_ && !session_.empty()) {
    // The desktop ends the session with the connection too; closing says it at once.
    sd_bus_call_method_async(bus_, nullptr, PortalRequest::kPortal, session_.c_str(), PortalRequest::kSessionInterface, "Close",
                             nullptr, nullptr, "");
  }
  if (bus_) sd_bus_flush_close_unref(bus_);
}

void RemoteDesktopPortal::pump() {
  while (bus_ && sd_bus_process(bus_, nullptr) > 0) {
  }
}

// Probing by calling: a desktop without the interface answers with an error.
void RemoteDesktopPortal::askVersion() {
  const int r = sd_bus_call_method_async(bus_, &versionCall_, PortalRequest::kPortal, PortalRequest::kPortalPath,
                                         "org.freedesktop.DBus.Properties", "Get", &RemoteDesktopCallbacks::onVersion,
                                         this, "ss", kRemoteDesktopInterface, "version");
  if (r < 0) refuse(Refusal::unavailable, std::string("cannot ask the portal: ") + std::strerror(-r));
}

void RemoteDesktopPortal::versionAnswered(sd_bus_message* reply) {
  versionCall_ = sd_bus_slot_unref(versionCall_);
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    refuse(Refusal::unavailable, std::string("no remote desktop portal (") + (error->name ? error->name : "error") + ")");
    return;
  }
  std::uint32_t version = 0;
  // The property comes wrapped in a variant. Zero is turned down like an unreadable value, which
  // keeps 0 free to mean "not answered yet".
  if (sd_bus_message_read(reply, "v", "u", &version) < 0 || version == 0) {
    refuse(Refusal::unavailable, "the remote desktop portal gave no version");
    return;
  }
  version_ = version;
  createSession();
}

// Runs one step of the chain. `arguments` is called before send() returns, `granted` later, when
// the answer is served. `what` is kept as a bare pointer, so it must outlive the request; the
// callers pass literals.
void RemoteDesktopPortal::ask(const char* method, const char* what, PortalRequest::Arguments arguments,
                              Granted granted) {
  auto sent = PortalRequest::send(
      bus_, kRemoteDesktopInterface, method, arguments,
      [this, what, granted = std::move(granted)](Result<PortalRequest::Response> answer) {
        if (!answer) {
          refuse(Refusal::failed, std::string(what) + ": " + answer.error().message);
          return;
        }
        if (!answer->done()) {
          // 1: the person cancelled the dialog; 2: it ended another way (closed, timed out).
          if (answer->code == 1) {
            refuse(Refusal::declined, std::string(what) + ": the person declined");
          } else {
            refuse(Refusal::unanswered, std::string(what) + ": the dialog ended without an answer");
          }
          return;
        }
        granted(answer->results);
      });
  if (!sent) {
    refuse(Refusal::failed, sent.error().message);
    return;
  }
  // This often replaces the request whose answer is running at this moment, because a granted step
  // asks the next from inside it. finish() has moved the answer into a local by then, so the
  // running closure survives.
  request_ = std::move(*sent);
  sd_bus_flush(bus_);
}

void RemoteDesktopPortal::createSession() {
  // Two tokens go into this call: this one names the session, the one made in send() names the
  // request. If they are the first of the process, they are "tavrin1" and "tavrin2".
  const std::string sessionToken = PortalRequest::newToken();
  ask("CreateSession", "creating the session",
      [sessionToken](sd_bus_message* call, const std::string& token) {
        int r = sd_bus_message_open_container(call, 'a', "{sv}");
        if (r >= 0) r = PortalRequest::appendHandleToken(call, token);
        if (r >= 0) r = sd_bus_message_append(call, "{sv}", "session_handle_token", "s", sessionToken.c_str());
        if (r >= 0) r = sd_bus_message_close_container(call);
        return r;
      },
      [this](sd_bus_message* results) {
        const auto handle = readResults(results).sessionHandle;
        if (!handle || handle->empty()) {
          refuse(Refusal::failed, "the portal named no session");
          return;
        }
        session_ = *handle;
        // Watched before the next step, so that a session closed while the dialog is still open is
        // noticed too.
        sd_bus_match_signal(bus_, &closedMatch_, PortalRequest::kPortal, session_.c_str(), PortalRequest::kSessionInterface,
                            "Closed", &RemoteDesktopCallbacks::onClosed, this);
        selectDevices();
      });
}

void RemoteDesktopPortal::selectDevices() {
  // Persisting the consent came with version 2.
  const bool persists = version_ >= 2;
  ask("SelectDevices", "choosing the keyboard",
      [this, persists](sd_bus_message* call, const std::string& token) {
        int r = sd_bus_message_append(call, "o", session_.c_str());
        if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");
        if (r >= 0) r = PortalRequest::appendHandleToken(call, token);
        if (r >= 0) r = sd_bus_message_append(call, "{sv}", "types", "u", kKeyboard);
        if (r >= 0 && persists) r = sd_bus_message_append(call, "{sv}", "persist_mode", "u", kPersistUntilRevoked);
        // The stored token goes out only together with persist_mode; a version 1 portal is sent
        // neither.
        if (r >= 0 && persists && !restoreToken_.empty()) {
          r = sd_bus_message_append(call, "{sv}", "restore_token", "s", restoreToken_.c_str());
        }
        if (r >= 0) r = sd_bus_message_close_container(call);
        return r;
      },
      [this](sd_bus_message*) { startSession(); });
}

void RemoteDesktopPortal::startSession() {
  ask("Start", "starting the session",
      [this](sd_bus_message* call, const std::string& token) {
        // The empty string is the parent window: the dialog is attached to none.
        int r = sd_bus_message_append(call, "os", session_.c_str(), "");
        if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");
        if (r >= 0) r = PortalRequest::appendHandleToken(call, token);
        if (r >= 0) r = sd_bus_message_close_container(call);
        return r;
      },
      [this](sd_bus_message* results) { started(results); });
}

void RemoteDesktopPortal::started(sd_bus_message* results) {
  const Results read = readResults(results);
  // A reply without "devices" is let through. A mask of 2 gives 2 & 1 = 0 and is refused; 3 gives
  // 1 and passes.
  if (read.devices && (*read.devices & kKeyboard) == 0) {
    refuse(Refusal::declined, "the desktop lent no keyboard");
    return;
  }
  // An unchanged token is not reported again.
  if (read.restoreToken && !read.restoreToken->empty() && *read.restoreToken != restoreToken_) {
    restoreToken_ = *read.restoreToken;
    if (hooks_.tokenChanged) hooks_.tokenChanged(restoreToken_);
  }
  // A new keyboard's first key is lost while the focused window takes its
  // keymap: a lone Shift goes first.
  pressAndRelease({kShiftL});
  // Until here ready() is false and typeChord() turns callers away, so no chord can get ahead of
  // the lone Shift, which went through pressAndRelease() directly.
  become(State::ready, {});
}

void RemoteDesktopPortal::refuse(Refusal refusal, const std::string& why) {
  // The first refusal stands: a later failure cannot overwrite its reason or bring a closed portal
  // back to refused.
  if (state_ == State::refused || state_ == State::closed) return;
  refusal_ = refusal;
  become(State::refused, why);
}

void RemoteDesktopPortal::closeWith(const std::string& why) {
  if (state_ == State::closed) return;
  session_.clear();
  become(State::closed, why);
}

void RemoteDesktopPortal::become(State state, const std::string& why) {
  // Set before the hook runs, so a hook that asks state() sees the new one.
  state_ = state;
  if (hooks_.stateChanged) hooks_.stateChanged(state, refusal_, why);
}

// The portal may hand calls to its backend in any order while earlier ones
// are unanswered, so each key waits for its answer before the next goes.
bool RemoteDesktopPortal::sendKey(unsigned long keysym, bool down) {
  sd_bus_error error{};  // what SD_BUS_ERROR_NULL sets, without a C compound literal
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &call, PortalRequest::kPortal, PortalRequest::kPortalPath,
                                         kRemoteDesktopInterface, "NotifyKeyboardKeysym");
  // The first 0 is the number of entries in a{sv}, an empty options dictionary. The casts give the
  // variadic call the 32-bit values that "i" and "u" expect.
  if (r >= 0) r = sd_bus_message_append(call, "oa{sv}iu", session_.c_str(), 0, static_cast<std::int32_t>(keysym),
                                        down ? 1U : 0U);
  if (r >= 0) r = sd_bus_call(bus_, call, kKeyAnswerLimitMicroseconds, &error, nullptr);
  if (r < 0) {
    std::fprintf(stderr, "tavrin: remote desktop: key 0x%lx %s: %s\n", keysym, down ? "press" : "release",
                 error.message ? error.message : std::strerror(-r));
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(call);
  return r >= 0;
}

bool RemoteDesktopPortal::pressAndRelease(const std::vector<unsigned long>& keysyms) {
  std::vector<unsigned long> pressed;
  bool typed = true;
  for (const auto keysym : keysyms) {
    // A press whose answer never came may still have been made: it is released too.
    pressed.push_back(keysym);
    if (!sendKey(keysym, true)) {
      typed = false;
      break;
    }
  }
  // For the keys A, B the calls are A down, B down, B up, A up. sendKey() stands before the &&, so
  // each release is sent even when `typed` is already false.
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) typed = sendKey(*it, false) && typed;
  // Messages that came while the calls waited are served from the run loop.
  if (!pumpQueued_) {
    // Such messages may already sit in the connection's own queue, where the descriptor no longer
    // turns readable for them. The flag keeps several chords in a row to one queued pump.
    pumpQueued_ = true;
    RunLoop::main().async([alive = std::weak_ptr<bool>(alive_), this] {
      // alive_ dies with the object, so an expired pointer means `this` must not be touched.
      if (alive.expired()) return;
      pumpQueued_ = false;
      pump();
    });
  }
  return typed;
}

bool RemoteDesktopPortal::typeChord(const std::vector<unsigned long>& keysyms) {
  if (!ready() || keysyms.empty()) return false;
  return pressAndRelease(keysyms);
}

}  // namespace tavrin::platform::dbus
