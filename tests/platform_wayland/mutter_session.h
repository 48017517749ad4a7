// MutterSession: a private headless mutter (GNOME's compositor, with
// XWayland) for one test, on a session bus of its own, with its home and
// runtime folder in the test's scratch folder. mutter runs as the test's own
// user (it accepts root). XWayland insists on a world-writable
// /tmp/.X11-unix: where the machine's is not, mutter gets a private one in a
// mount namespace of its own (clients reach XWayland through its abstract
// socket). The test's X connections use mutter's XAUTHORITY while the
// session lives. Programs of the session (foot, the stand-in portal) run
// with `spawn`; `keyboard` types as a person would, through mutter's own
// RemoteDesktop API. Every process it starts ends with it. Test support only.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform_dbus/private_bus.h"
#include "platform_wayland/session_programs.h"
#include "support/ends_with_test.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace tavrin::testing {

class MutterSession {
 public:
  explicit MutterSession(const std::filesystem::path& scratch) : programs_(scratch / "mutter", {"GSETTINGS_BACKEND=memory"}) {
    if (programs_.busAddress().empty()) return;
    if (const char* earlier = std::getenv("XAUTHORITY")) earlierAuthority_ = earlier;
    programs_.startCompositor({"mutter", "--wayland", "--headless", "--virtual-monitor", "1280x800"}, "mutter.log", {},
                              [this] { privateX11Folder(); });
    const bool ready = waitFor([this] { return readDisplay() && !authority().empty() && hasRemoteDesktop(); }, 20);
    if (!ready) return;
    ::setenv("XAUTHORITY", authority().c_str(), 1);
    running_ = answersX(10);
  }

  ~MutterSession() {
    if (keyboard_) sd_bus_flush_close_unref(keyboard_);
    if (earlierAuthority_.empty()) {
      ::unsetenv("XAUTHORITY");
    } else {
      ::setenv("XAUTHORITY", earlierAuthority_.c_str(), 1);
    }
  }
  MutterSession(const MutterSession&) = delete;
  MutterSession& operator=(const MutterSession&) = delete;

  bool running() const { return running_; }
  std::string log() const { return readFile(folder() / "mutter.log"); }
  const std::filesystem::path& folder() const { return programs_.folder(); }
  const std::string& busAddress() const { return programs_.busAddress(); }
  std::string waylandSocket() const { return (programs_.runtime() / "wayland-0").string(); }
  // XWayland's display (":N").
  const std::string& xDisplay() const { return display_; }
  // XWayland's authority file, for the session's X clients.
  std::string authority() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(programs_.runtime(), error)) {
      if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) return entry.path().string();
    }
    return {};
  }

  // A program of the session, output in folder/`output`, with `environment`
  // ("NAME=value") added to the session's; ended with the session.
  pid_t spawn(const std::vector<std::string>& argv, const std::string& output,
              const std::vector<std::string>& environment = {}) {
    return programs_.spawn(argv, output, environment);
  }
  // Ends a program `spawn` started.
  void end(pid_t pid) { programs_.end(pid); }

  // Someone on the session's bus owns `name`.
  bool owned(const char* name) const { return programs_.owned(name); }

  // A person's key, through a keyboard of mutter's own made at the first use.
  bool key(unsigned long keysym, bool down) {
    if (!keyboard_ && !startKeyboard()) return false;
    return sd_bus_call_method(keyboard_, kMutter, keyboardSession_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                              "NotifyKeyboardKeysym", nullptr, nullptr, "ub", static_cast<std::uint32_t>(keysym),
                              down ? 1 : 0) >= 0;
  }

 private:
  static constexpr const char* kMutter = "org.gnome.Mutter.RemoteDesktop";

  bool readDisplay() {
    const std::string text = log();
    const std::string mark = "Using public X11 display ";
    const auto at = text.find(mark);
    if (at == std::string::npos) return false;
    const auto end = text.find_first_of(", \n", at + mark.size());
    display_ = text.substr(at + mark.size(), end - at - mark.size());
    return !display_.empty();
  }

  // XWayland lets a client in within `seconds` (a stuck server would hold XOpenDisplay forever).
  bool answersX(double seconds) const {
    const pid_t test = ::getpid();
    const pid_t probe = ::fork();
    if (probe == 0) {
      endWithTest(test);
      Display* connection = XOpenDisplay(display_.c_str());
      ::_exit(connection != nullptr ? 0 : 1);
    }
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(probe, &status, WNOHANG) == probe; }, seconds);
    if (!ended) {
      ::kill(probe, SIGKILL);
      ::waitpid(probe, nullptr, 0);
      std::ofstream(folder() / "mutter.log", std::ios::app) << "mutter session: XWayland " << display_
                                                            << " let no client in within " << seconds << " s\n";
      return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  bool hasRemoteDesktop() const { return owned(kMutter); }

  bool startKeyboard() {
    keyboard_ = platform::dbus::connectTo(programs_.busAddress());
    if (!keyboard_) return false;
    sd_bus_message* reply = nullptr;
    const char* path = nullptr;
    if (sd_bus_call_method(keyboard_, kMutter, "/org/gnome/Mutter/RemoteDesktop", kMutter, "CreateSession", nullptr,
                           &reply, "") < 0 ||
        sd_bus_message_read(reply, "o", &path) < 0 || !path) {
      sd_bus_message_unref(reply);
      return false;
    }
    keyboardSession_ = path;
    sd_bus_message_unref(reply);
    if (sd_bus_call_method(keyboard_, kMutter, keyboardSession_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                           "Start", nullptr, nullptr, "") < 0) {
      return false;
    }
    // A new keyboard loses its first key.
    key(0xffe1, true);
    key(0xffe1, false);
    return true;
  }

  // XWayland wants /tmp/.X11-unix writable by all; a private one stands in where it is not.
  void privateX11Folder() {
    struct stat found = {};
    if (::stat("/tmp/.X11-unix", &found) != 0 || (found.st_mode & S_IWOTH) != 0) return;
    const auto own = folder() / "x11-unix";
    std::filesystem::create_directories(own);
    ::chmod(own.c_str(), 01777);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(own.c_str(), "/tmp/.X11-unix", nullptr, MS_BIND, nullptr) != 0) {
      std::fprintf(stderr, "mutter session: /tmp/.X11-unix is not writable by all and cannot be replaced\n");
      ::_exit(125);
    }
  }

  SessionPrograms programs_;
  bool running_ = false;
  std::string display_;
  std::string earlierAuthority_;
  sd_bus* keyboard_ = nullptr;
  std::string keyboardSession_;
};

}  // namespace tavrin::testing
