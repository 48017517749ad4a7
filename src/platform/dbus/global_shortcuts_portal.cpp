/*
 * Asks the desktop to run a set of shortcuts and passes their presses and releases to the
 * handlers. The work is a chain of asynchronous steps, each started by the answer to the one
 * before: read the version, create a session, watch the signals, bind the shortcuts. bound ends
 * the chain well and fail ends it badly, and both report through onChange. The session handle from
 * the second step is what later signals are matched against. Handlers run on the thread that pumps
 * the bus.
 */
#include "platform/dbus/global_shortcuts_portal.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "platform/dbus/session_bus.h"

namespace tavrin::platform::dbus {

namespace {

// Runs `entry` for each key of the a{sv} at the read position; an entry that
// returns false leaves its variant unread and it is skipped.
int forEachEntry(sd_bus_message* m, const std::function<bool(const char* key, sd_bus_message*)>& entry) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r <= 0) return r;
  // Entering returns 0 at the end of the array, which ends the loop normally; a negative result
  // also ends it and is returned below.
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    // The skip needs the variant whole, so an entry that refuses must not have consumed any of it.
    if (!entry(key, m) && (r = sd_bus_message_skip(m, "v")) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// The string or object path inside the variant at the read position.
std::optional<std::string> readPathOrString(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  // The type is only peeked at, so a variant of another kind stays unread and the caller can still
  // have it skipped.
  if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents) return std::nullopt;
  if (std::strcmp(contents, "s") != 0 && std::strcmp(contents, "o") != 0) return std::nullopt;
  const char* text = nullptr;
  // Strings and object paths both read into a char pointer, so the peeked signature serves for
  // either. The text belongs to the message and is copied before returning.
  if (sd_bus_message_read(m, "v", contents, &text) < 0 || !text) return std::nullopt;
  return std::string(text);
}


std::string requestProblem(const char* step, const Error& error) { return std::string(step) + ": " + error.message; }

}  // namespace

// The bus's calls into the portal client.
struct GlobalShortcutsCallbacks {
  static int onVersion(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* portal = static_cast<GlobalShortcutsPortal*>(data);
    // The unref returns null, which clears the field, so the destructor does not release the same
    // slot again.
    portal->versionCall_ = sd_bus_slot_unref(portal->versionCall_);
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
      portal->fail(std::string("the portal has no global shortcuts (") + (error->name ? error->name : "error") + ")");
      return 0;
    }
    std::uint32_t version = 0;
    // Properties.Get wraps its answer in a variant, hence "v" around the "u".
    if (sd_bus_message_read(reply, "v", "u", &version) < 0) {
      portal->fail("the portal's global shortcuts version is unreadable");
      return 0;
    }
    portal->version_ = version;
    portal->createSession();
    return 0;
  }

  // Activated and Deactivated: (o session, s id, t timestamp, a{sv} options).
  static int onKey(sd_bus_message* signal, void* data, GlobalShortcutsPortal::Key key) {
    auto* portal = static_cast<GlobalShortcutsPortal*>(data);
    const char* session = nullptr;
    const char* id = nullptr;
    // Only the first two fields are needed; the timestamp and options stay unread.
    if (sd_bus_message_read(signal, "os", &session, &id) < 0 || !session || !id) return 0;
    // The signals are watched before the binding is answered, so one that arrives while still
    // asking is dropped here, as is one for another session.
    if (portal->state_ != GlobalShortcutsPortal::State::bound || portal->session_ != session) return 0;
    if (!portal->handlers_.onKey) return 0;
    portal->handlers_.onKey(id, key);
    return 0;
  }
  static int onActivated(sd_bus_message* signal, void* data, sd_bus_error*) {
    return onKey(signal, data, GlobalShortcutsPortal::Key::pressed);
  }
  static int onDeactivated(sd_bus_message* signal, void* data, sd_bus_error*) {
    return onKey(signal, data, GlobalShortcutsPortal::Key::released);
  }
  // ShortcutsChanged: (o session, a(sa{sv}) shortcuts).
  static int onShortcutsChanged(sd_bus_message* signal, void* data, sd_bus_error*) {
    auto* portal = static_cast<GlobalShortcutsPortal*>(data);
    const char* session = nullptr;
    // Unlike key presses, trigger changes are accepted before the state is bound; bound keeps
    // those its own answer does not name.
    if (sd_bus_message_read(signal, "o", &session) < 0 || !session || portal->session_ != session) return 0;
    portal->readTriggers(signal);
    portal->changed();
    return 0;
  }
};

Result<std::unique_ptr<GlobalShortcutsPortal>> GlobalShortcutsPortal::start(const std::string& address,
                                                                           const std::string& appId,
                                                                           std::vector<Shortcut> shortcuts,
                                                                           Handlers handlers) {
  auto bus = SessionBus::open(address, "GlobalShortcutsPortal");
  if (!bus) return bus.error();
  std::unique_ptr<GlobalShortcutsPortal> portal(new GlobalShortcutsPortal());
  portal->bus_ = *bus;
  portal->shortcuts_ = std::move(shortcuts);
  portal->handlers_ = std::move(handlers);
  if (!appId.empty()) {
    // The first call on the connection; its answer does not matter.
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(*bus, &call, PortalRequest::kPortal, PortalRequest::kPortalPath,
                                       "org.freedesktop.host.portal.Registry", "Register") >= 0 &&
        sd_bus_message_append(call, "sa{sv}", appId.c_str(), 0) >= 0) {
      sd_bus_message_set_expect_reply(call, 0);
      sd_bus_send(*bus, call, nullptr);
    }
    sd_bus_message_unref(call);
  }
  // The call is asynchronous, so start returns without waiting for the portal. Its reply sets off
  // the rest of the chain from onVersion.
  const int r = sd_bus_call_method_async(*bus, &portal->versionCall_, PortalRequest::kPortal,
                                         PortalRequest::kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                         &GlobalShortcutsCallbacks::onVersion, portal.get(), "ss", kInterface,
                                         "version");
  // This does not make start fail: the caller gets a portal that is already unavailable. onChange
  // can therefore run before start has returned, both here and from the pump below.
  if (r < 0) portal->fail(std::string("cannot ask the portal: ") + std::strerror(-r));
  GlobalShortcutsPortal* raw = portal.get();
  portal->source_ = RunLoop::main().addReadSource(sd_bus_get_fd(*bus), [raw] { raw->pump(); });
  portal->pump();
  return portal;
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
  // The run loop's callback holds a raw pointer to this object, so it is stopped first. The
  // pending request and the slots are dropped while the bus they belong to is still open.
  source_.cancel();
  request_.reset();
  sd_bus_slot_unref(versionCall_);
  sd_bus_slot_unref(activated_);
  sd_bus_slot_unref(deactivated_);
  sd_bus_slot_unref(shortcutsChanged_);
  if (!bus_) return;
  if (!session_.empty()) {
    // The desktop lets go of our shortcuts with the session.
    sd_bus_message* close = nullptr;
    if (sd_bus_message_new_method_call(bus_, &close, PortalRequest::kPortal, session_.c_str(), PortalRequest::kSessionInterface,
                                       "Close") >= 0) {
      sd_bus_message_set_expect_reply(close, 0);
      sd_bus_send(bus_, close, nullptr);
    }
    sd_bus_message_unref(close);
  }
  // The flush is what gets the queued Close out before the connection ends.
  sd_bus_flush_close_unref(bus_);
}

std::optional<std::string> GlobalShortcutsPortal::trigger(const std::string& id) const {
  const auto found = triggers_.find(id);
  // No value means not bound or an unknown id; an empty string means bound without a trigger from
  // the desktop.
  if (state_ != State::bound || found == triggers_.end()) return std::nullopt;
  return found->second;
}

void GlobalShortcutsPortal::pump() {
  while (bus_ && sd_bus_process(bus_, nullptr) > 0) {
  }
}

void GlobalShortcutsPortal::changed() {
  if (handlers_.onChange) handlers_.onChange();
}

void GlobalShortcutsPortal::fail(std::string problem) {
  // The first failure wins: a later one neither replaces the reason nor calls onChange again.
  // State and reason are set before the handler runs, so it can read both.
  if (state_ == State::unavailable) return;
  state_ = State::unavailable;
  problem_ = std::move(problem);
  changed();
}

int GlobalShortcutsPortal::appendShortcuts(sd_bus_message* call) const {
  // From here each step runs only if the one before succeeded, so the first error falls through to
  // the return. With no shortcuts the result is an empty array, which is still a valid argument.
  int r = sd_bus_message_open_container(call, 'a', "(sa{sv})");
  for (const auto& shortcut : shortcuts_) {
    if (r >= 0) r = sd_bus_message_open_container(call, 'r', "sa{sv}");
    if (r >= 0) r = sd_bus_message_append(call, "s", shortcut.id.c_str());
    if (r >= 0) {
      // The 2 is the number of dictionary entries that follow, each a key, a type and a value; it
      // must change if one is added.
      r = sd_bus_message_append(call, "a{sv}", 2, "description", "s", shortcut.description.c_str(),
                                "preferred_trigger", "s", shortcut.preferredTrigger.c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(call);
  }
  if (r >= 0) r = sd_bus_message_close_container(call);
  return r;
}

void GlobalShortcutsPortal::createSession() {
  auto arguments = [this](sd_bus_message* call, const std::string& token) {
    int r = sd_bus_message_open_container(call, 'a', "{sv}");
    if (r >= 0) r = PortalRequest::appendHandleToken(call, token);
    // One token serves as both the request's handle token and the session's.
    if (r >= 0) r = sd_bus_message_append(call, "{sv}", "session_handle_token", "s", token.c_str());
    // Some desktops take the shortcuts when the session is made.
    if (r >= 0) r = sd_bus_message_open_container(call, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(call, "s", "shortcuts");
    if (r >= 0) r = sd_bus_message_open_container(call, 'v', "a(sa{sv})");
    if (r >= 0) r = appendShortcuts(call);
    // The closes undo the opens in reverse: first the variant, then the dictionary entry, then the
    // options array.
    if (r >= 0) r = sd_bus_message_close_container(call);
    if (r >= 0) r = sd_bus_message_close_container(call);
    if (r >= 0) r = sd_bus_message_close_container(call);
    return r;
  };
  auto answer = [this](Result<PortalRequest::Response> response) {
    if (!response) return fail(requestProblem("CreateSession", response.error()));
    if (!response->done()) {
      return fail("the desktop made no shortcuts session (response " + std::to_string(response->code) + ")");
    }
    std::optional<std::string> session;
    forEachEntry(response->results, [&session](const char* key, sd_bus_message* m) {
      if (std::strcmp(key, "session_handle") != 0) return false;
      session = readPathOrString(m);
      // An unreadable handle returns false so that its variant is skipped and the walk can go on;
      // the missing session is then reported below.
      return session.has_value();
    });
    if (!session || session->empty()) return fail("the desktop's shortcuts session has no handle");
    // The handle must be stored before binding, which sends it as its first argument. From now on
    // the destructor also closes the session.
    session_ = *session;
    bindShortcuts();
  };
  auto sent = PortalRequest::send(bus_, kInterface, "CreateSession", arguments, answer);
  if (!sent) return fail(requestProblem("CreateSession", sent.error()));
  request_ = std::move(*sent);
}

void GlobalShortcutsPortal::bindShortcuts() {
  // Watched before binding: a press may follow the binding at once.
  const auto watch = [this](sd_bus_slot** slot, const char* member, sd_bus_message_handler_t handler) {
    return sd_bus_match_signal(bus_, slot, PortalRequest::kPortal, PortalRequest::kPortalPath, kInterface, member,
                               handler, this);
  };
  int r = watch(&activated_, "Activated", &GlobalShortcutsCallbacks::onActivated);
  if (r >= 0) r = watch(&deactivated_, "Deactivated", &GlobalShortcutsCallbacks::onDeactivated);
  if (r >= 0) r = watch(&shortcutsChanged_, "ShortcutsChanged", &GlobalShortcutsCallbacks::onShortcutsChanged);
  if (r < 0) return fail(std::string("cannot watch the shortcuts: ") + std::strerror(-r));
  auto arguments = [this](sd_bus_message* call, const std::string& token) {
    // The arguments follow the method's signature in order: session path, shortcut array, a
    // string, then the options holding the handle token.
    int r = sd_bus_message_append(call, "o", session_.c_str());
    if (r >= 0) r = appendShortcuts(call);
    if (r >= 0) r = sd_bus_message_append(call, "s", "");
    if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");
    if (r >= 0) r = PortalRequest::appendHandleToken(call, token);
    if (r >= 0) r = sd_bus_message_close_container(call);
    return r;
  };
  auto answer = [this](Result<PortalRequest::Response> response) {
    if (!response) return fail(requestProblem("BindShortcuts", response.error()));
    if (!response->done()) {
      return fail("the desktop did not bind the shortcuts (response " + std::to_string(response->code) + ")");
    }
    bound(response->results);
  };
  auto sent = PortalRequest::send(bus_, kInterface, "BindShortcuts", arguments, answer);
  if (!sent) return fail(requestProblem("BindShortcuts", sent.error()));
  request_ = std::move(*sent);
}

void GlobalShortcutsPortal::bound(sd_bus_message* results) {
  forEachEntry(results, [this](const char* key, sd_bus_message* m) {
    if (std::strcmp(key, "shortcuts") != 0) return false;
    // Entering fails if the variant holds another type, which leaves it unread for forEachEntry to
    // skip.
    if (sd_bus_message_enter_container(m, 'v', "a(sa{sv})") <= 0) return false;
    readTriggers(m);
    sd_bus_message_exit_container(m);
    return true;
  });
  // A shortcut the answer left out has no trigger of the desktop's.
  for (const auto& shortcut : shortcuts_) triggers_.try_emplace(shortcut.id, "");
  // Set only once each requested shortcut has an entry, so a handler that calls trigger from
  // onChange finds a value for all of them.
  state_ = State::bound;
  changed();
}

void GlobalShortcutsPortal::readTriggers(sd_bus_message* m) {
  // The read position must be at the shortcut array. Only the ids it lists are touched: if it
  // names one of three shortcuts, the other two keep their triggers.
  if (sd_bus_message_enter_container(m, 'a', "(sa{sv})") <= 0) return;
  while (sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
    const char* id = nullptr;
    if (sd_bus_message_read(m, "s", &id) < 0 || !id) return;
    std::string trigger;
    forEachEntry(m, [&trigger](const char* key, sd_bus_message* entry) {
      if (std::strcmp(key, "trigger_description") != 0) return false;
      const char* text = nullptr;
      if (sd_bus_message_read(entry, "v", "s", &text) < 0 || !text) return false;
      trigger = text;
      return true;
    });
    // A listed shortcut without a readable trigger_description is stored as "", replacing any
    // earlier trigger.
    triggers_[id] = trigger;
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
}

}  // namespace tavrin::platform::dbus
