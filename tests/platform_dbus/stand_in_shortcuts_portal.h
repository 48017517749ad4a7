// StandInShortcutsPortal: a GlobalShortcuts portal of the test's own on a
// private session bus (it takes the name org.freedesktop.portal.Desktop).
// CreateSession and BindShortcuts answer through request objects as the real
// front end does, or refuse the way `Answer` says; BindShortcuts answers each
// shortcut with `triggerDescription` ("" as a desktop does whose chord is
// taken). `press` sends Activated then Deactivated for our session. It keeps
// what it was asked. Sessions live under /org/freedesktop/portal/desktop/session. Served on a thread of its own; every call from the test
// takes the same lock. Test support only.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::platform::dbus {

class StandInShortcutsPortal {
 public:
  enum class Answer {
    binds,             // both requests answer 0
    noInterface,       // the name is there, the interface is not
    sessionError,      // CreateSession is an error reply
    sessionRefused,    // CreateSession's request answers 2 (a front end without a backend)
    bindCancelled,     // BindShortcuts' request answers 1 (the person said no)
    otherRequestPath,  // the requests live elsewhere than the token says (older front ends)
  };
  struct Asked {
    std::string id;
    std::string preferredTrigger;
    bool operator==(const Asked&) const = default;
  };

  StandInShortcutsPortal(const std::string& address, Answer answer, std::string triggerDescription = "Ctrl+Alt+Space")
      : answer_(answer), triggerDescription_(std::move(triggerDescription)) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    sd_bus_start(bus_);
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("version", "u", onVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("CreateSession", "a{sv}", "o", onCreateSession, 0),
        SD_BUS_METHOD("BindShortcuts", "oa(sa{sv})sa{sv}", "o", onBindShortcuts, 0),
        SD_BUS_SIGNAL("Activated", "osta{sv}", 0),
        SD_BUS_SIGNAL("Deactivated", "osta{sv}", 0),
        SD_BUS_VTABLE_END};
    if (answer_ != Answer::noInterface) {
      sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/portal/desktop",
                               "org.freedesktop.portal.GlobalShortcuts", table, this);
    }
    sd_bus_add_fallback(bus_, nullptr, "/org/freedesktop/portal/desktop/session", onClose, this);
    static const sd_bus_vtable registry[] = {SD_BUS_VTABLE_START(0),
                                             SD_BUS_METHOD("Register", "sa{sv}", "", onRegister, 0),
                                             SD_BUS_VTABLE_END};
    sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.host.portal.Registry",
                             registry, this);
    sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0);
    thread_ = std::thread([this] {
      while (!stop_) {
        {
          std::lock_guard<std::mutex> hold(lock_);
          sendDue();
          if (sd_bus_process(bus_, nullptr) > 0) continue;
        }
        sd_bus_wait(bus_, 20000);
      }
    });
  }
  ~StandInShortcutsPortal() {
    stop_ = true;
    thread_.join();
    for (auto& [due, signal] : later_) sd_bus_message_unref(signal);
    sd_bus_flush_close_unref(bus_);
  }
  StandInShortcutsPortal(const StandInShortcutsPortal&) = delete;
  StandInShortcutsPortal& operator=(const StandInShortcutsPortal&) = delete;

  // The person presses and lets go of shortcut `id`; false before a session exists.
  bool press(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    if (session_.empty()) return false;
    for (const char* member : {"Activated", "Deactivated"}) {
      sd_bus_emit_signal(bus_, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.GlobalShortcuts", member,
                         "osta{sv}", session_.c_str(), id.c_str(), std::uint64_t{0}, 0);
    }
    sd_bus_flush(bus_);
    return true;
  }
  // The person gives shortcut `id` another trigger in the desktop's settings.
  void reassign(const std::string& id, const std::string& trigger) {
    std::lock_guard<std::mutex> hold(lock_);
    sd_bus_emit_signal(bus_, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.GlobalShortcuts",
                       "ShortcutsChanged", "oa(sa{sv})", session_.c_str(), 1, id.c_str(), 1, "trigger_description",
                       "s", trigger.c_str());
    sd_bus_flush(bus_);
  }

  std::vector<Asked> bound() const {
    std::lock_guard<std::mutex> hold(lock_);
    return bound_;
  }
  std::vector<std::string> offeredAtSession() const {
    std::lock_guard<std::mutex> hold(lock_);
    return offeredAtSession_;
  }
  // The application id the caller named itself by before anything else ("" when none or too late).
  std::string registeredAs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return registeredAs_;
  }
  int sessions() const { return sessions_; }
  int closed() const { return closed_; }

 private:
  static int onVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                       sd_bus_error*) {
    static_cast<StandInShortcutsPortal*>(data)->called_ = true;
    return sd_bus_message_append(reply, "u", 1u);
  }

  // The request object's path for the caller's token.
  std::string requestPath(sd_bus_message* call, const std::string& token) {
    if (answer_ == Answer::otherRequestPath) return "/org/freedesktop/portal/desktop/request/elsewhere/r" + token;
    std::string sender = sd_bus_message_get_sender(call) + 1;
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  }

  // Reads an options a{sv}: the handle token, and the ids of a "shortcuts" entry into `ids`.
  static std::string readOptions(sd_bus_message* m, std::vector<Asked>* asked, std::string* sessionToken) {
    std::string token;
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      const char* text = nullptr;
      if (std::strcmp(key, "handle_token") == 0) {
        sd_bus_message_read(m, "v", "s", &text);
        token = text;
      } else if (std::strcmp(key, "session_handle_token") == 0 && sessionToken) {
        sd_bus_message_read(m, "v", "s", &text);
        *sessionToken = text;
      } else if (std::strcmp(key, "shortcuts") == 0 && asked) {
        sd_bus_message_enter_container(m, 'v', "a(sa{sv})");
        readShortcuts(m, *asked);
        sd_bus_message_exit_container(m);
      } else {
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return token;
  }

  static void readShortcuts(sd_bus_message* m, std::vector<Asked>& asked) {
    sd_bus_message_enter_container(m, 'a', "(sa{sv})");
    while (sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
      const char* id = nullptr;
      sd_bus_message_read(m, "s", &id);
      Asked one{id, ""};
      sd_bus_message_enter_container(m, 'a', "{sv}");
      while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(m, "s", &key);
        if (std::strcmp(key, "preferred_trigger") == 0) {
          const char* text = nullptr;
          sd_bus_message_read(m, "v", "s", &text);
          one.preferredTrigger = text;
        } else {
          sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
      }
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
      asked.push_back(one);
    }
    sd_bus_message_exit_container(m);
  }

  // Replies with the request's path, then answers through it.
  int respond(sd_bus_message* call, const std::string& path, std::uint32_t code,
              const std::function<int(sd_bus_message*)>& results) {
    int r = sd_bus_reply_method_return(call, "o", path.c_str());
    if (r < 0) return r;
    sd_bus_message* signal = nullptr;
    r = sd_bus_message_new_signal(bus_, &signal, path.c_str(), "org.freedesktop.portal.Request", "Response");
    if (r >= 0) r = sd_bus_message_append(signal, "u", code);
    if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "{sv}");
    if (r >= 0 && code == 0) r = results(signal);
    if (r >= 0) r = sd_bus_message_close_container(signal);
    // An older front end answers on a path the caller learns from the reply
    // only, so it must still be listening when the answer comes: it comes a
    // moment later, as a real desktop's does.
    if (r >= 0 && answer_ == Answer::otherRequestPath) {
      later_.emplace_back(std::chrono::steady_clock::now() + std::chrono::milliseconds(200), signal);
      return 0;
    }
    if (r >= 0) r = sd_bus_send(bus_, signal, nullptr);
    sd_bus_message_unref(signal);
    return r;
  }

  void sendDue() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = later_.begin(); it != later_.end();) {
      if (it->first > now) {
        ++it;
        continue;
      }
      sd_bus_send(bus_, it->second, nullptr);
      sd_bus_message_unref(it->second);
      it = later_.erase(it);
    }
  }

  static int onCreateSession(sd_bus_message* call, void* data, sd_bus_error* error) {
    auto& self = *static_cast<StandInShortcutsPortal*>(data);
    if (self.answer_ == Answer::sessionError) {
      return sd_bus_error_set(error, "org.freedesktop.portal.Error.Failed", "no backend for global shortcuts");
    }
    std::vector<Asked> offered;
    std::string sessionToken;
    const std::string token = readOptions(call, &offered, &sessionToken);
    for (const auto& one : offered) self.offeredAtSession_.push_back(one.id);
    std::string sender = sd_bus_message_get_sender(call) + 1;
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    const std::string session = "/org/freedesktop/portal/desktop/session/" + sender + "/" + sessionToken;
    const std::uint32_t code = self.answer_ == Answer::sessionRefused ? 2 : 0;
    if (code == 0) {
      self.session_ = session;
      ++self.sessions_;
    }
    return self.respond(call, self.requestPath(call, token), code, [&](sd_bus_message* signal) {
      return sd_bus_message_append(signal, "{sv}", "session_handle", "s", session.c_str());
    });
  }

  static int onBindShortcuts(sd_bus_message* call, void* data, sd_bus_error*) {
    auto& self = *static_cast<StandInShortcutsPortal*>(data);
    const char* session = nullptr;
    sd_bus_message_read(call, "o", &session);
    std::vector<Asked> asked;
    readShortcuts(call, asked);
    const char* parent = nullptr;
    sd_bus_message_read(call, "s", &parent);
    const std::string token = readOptions(call, nullptr, nullptr);
    self.bound_ = asked;
    const std::uint32_t code = self.answer_ == Answer::bindCancelled ? 1 : 0;
    return self.respond(call, self.requestPath(call, token), code, [&](sd_bus_message* signal) {
      int r = sd_bus_message_open_container(signal, 'e', "sv");
      if (r >= 0) r = sd_bus_message_append(signal, "s", "shortcuts");
      if (r >= 0) r = sd_bus_message_open_container(signal, 'v', "a(sa{sv})");
      if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "(sa{sv})");
      for (const auto& one : asked) {
        if (r >= 0) {
          r = sd_bus_message_append(signal, "(sa{sv})", one.id.c_str(), 2, "description", "s", "described",
                                    "trigger_description", "s", self.triggerDescription_.c_str());
        }
      }
      for (int k = 0; k < 3 && r >= 0; ++k) r = sd_bus_message_close_container(signal);
      return r;
    });
  }

  static int onRegister(sd_bus_message* call, void* data, sd_bus_error*) {
    auto& self = *static_cast<StandInShortcutsPortal*>(data);
    const char* id = nullptr;
    sd_bus_message_read(call, "s", &id);
    if (!self.called_) self.registeredAs_ = id;
    return sd_bus_reply_method_return(call, "");
  }

  static int onClose(sd_bus_message* call, void* data, sd_bus_error*) {
    auto& self = *static_cast<StandInShortcutsPortal*>(data);
    if (!sd_bus_message_is_method_call(call, "org.freedesktop.portal.Session", "Close")) return 0;
    if (self.session_ == sd_bus_message_get_path(call)) ++self.closed_;
    return sd_bus_reply_method_return(call, "");
  }

  Answer answer_;
  std::string triggerDescription_;
  sd_bus* bus_ = nullptr;
  mutable std::mutex lock_;
  std::string session_;
  std::string registeredAs_;
  bool called_ = false;  // a portal call came (Register must come before)
  std::vector<Asked> bound_;
  std::vector<std::string> offeredAtSession_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, sd_bus_message*>> later_;
  std::atomic<int> sessions_{0};
  std::atomic<int> closed_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tavrin::platform::dbus
