// KWinSession: a private headless KWin (`kwin_wayland --virtual`, with
// XWayland) for one test, on a session bus of its own, with its home and
// runtime folder in the test's scratch folder. KWin accepts root. Its program
// carries a file capability (cap_sys_resource) that exec refuses where the
// bounding set lacks it (a container), so it runs through the dynamic loader,
// which takes no capability; KWIN_FORCE_OWN_QPA then lets KWin load its own
// Qt platform, which otherwise checks the program's name. KWin picks a free X
// display and tells it (and XWayland's authority) to a program it starts; the
// test's X connections use that authority while the session lives.
// `startPortals` starts KDE's portal backend (and, when asked, the desktop's
// portal front end) on the session's bus; `key` types as a person would,
// through a keyboard session of KDE's backend (KWin's fake input), and so
// reaches KWin's global shortcuts too. Programs of the session run with
// `spawn`, or to their end with `run`. Every process it starts ends with it.
// Test support only.
#pragma once

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform_dbus/private_bus.h"
#include "platform_wayland/session_programs.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace tavrin::testing {

class KWinSession {
 public:
  static constexpr const char* kBackend = "org.freedesktop.impl.portal.desktop.kde";
  static constexpr const char* kFrontEnd = "org.freedesktop.portal.Desktop";

  explicit KWinSession(const std::filesystem::path& scratch) : programs_(scratch / "kwin", {}) {
    std::filesystem::create_directories(folder() / "bin");
    const std::string loader = dynamicLoader();
    if (programs_.busAddress().empty() || loader.empty()) return;
    if (const char* earlier = std::getenv("XAUTHORITY")) earlierAuthority_ = earlier;
    // The program KWin starts once XWayland is ready writes down where it is.
    const std::string told = (folder() / "xwayland").string();
    const auto teller = folder() / "tell-xwayland";
    std::ofstream(teller) << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > '" << told << ".new'\nmv '"
                          << told << ".new' '" << told << "'\n";
    ::chmod(teller.c_str(), 0700);
    programs_.startCompositor({loader, "/usr/bin/kwin_wayland", "--virtual", "--no-lockscreen", "--width", "1280",
                               "--height", "800", "--socket", "wayland-0", "--xwayland", teller.string()},
                              "kwin.log", {"KWIN_FORCE_OWN_QPA=1"});
    if (!waitFor([&] { return std::filesystem::exists(told); }, 30)) return;
    std::ifstream lines(told);
    std::getline(lines, display_);
    std::getline(lines, authority_);
    if (display_.empty()) return;
    if (!authority_.empty()) ::setenv("XAUTHORITY", authority_.c_str(), 1);
    running_ = true;
  }

  ~KWinSession() {
    if (keyboard_) sd_bus_flush_close_unref(keyboard_);
    if (earlierAuthority_.empty()) {
      ::unsetenv("XAUTHORITY");
    } else {
      ::setenv("XAUTHORITY", earlierAuthority_.c_str(), 1);
    }
  }
  KWinSession(const KWinSession&) = delete;
  KWinSession& operator=(const KWinSession&) = delete;

  bool running() const { return running_; }
  std::string log() const { return readFile(folder() / "kwin.log"); }
  const std::filesystem::path& folder() const { return programs_.folder(); }
  const std::string& busAddress() const { return programs_.busAddress(); }
  std::string waylandSocket() const { return (programs_.runtime() / "wayland-0").string(); }
  // XWayland's display (":N") and authority file.
  const std::string& xDisplay() const { return display_; }
  const std::string& authority() const { return authority_; }

  // A program of the session, output in folder/`output`, with `environment`
  // ("NAME=value") added to the session's; ended with the session.
  pid_t spawn(const std::vector<std::string>& argv, const std::string& output,
              const std::vector<std::string>& environment = {}) {
    return programs_.spawn(argv, output, environment);
  }
  // Runs a program of the session to its end (at most `seconds`), output in
  // folder/`output`; false when it failed or did not end.
  bool run(const std::vector<std::string>& argv, const std::string& output, double seconds = 5) {
    return programs_.run(argv, output, seconds);
  }
  bool owned(const char* name) const { return programs_.owned(name); }

  // KDE's portal backend on the session's bus, and the desktop's front end
  // before it when `frontEnd`; true once they answer. The backend must be a
  // Wayland client (the session type says so, as Plasma's does): on X it
  // finds none of KWin's protocols and refuses every remote desktop session
  // ("zkde_screencast_unstable_v1 does not seem to be available"). Its PATH
  // holds nothing: binding a shortcut it would open System Settings with
  // xdg-open, which has nothing to open here.
  bool startPortals(bool frontEnd) {
    const std::vector<std::string> environment = {"DISPLAY=" + display_, "XAUTHORITY=" + authority_,
                                                  "XDG_CURRENT_DESKTOP=KDE", "XDG_SESSION_TYPE=wayland",
                                                  "PATH=" + (folder() / "bin").string()};
    spawn({TAVRIN_TEST_MULTIARCH_LIB "/libexec/xdg-desktop-portal-kde"}, "portal-kde.log", environment);
    if (!waitFor([&] { return owned(kBackend); }, 30)) return false;
    if (!frontEnd) return true;
    spawn({"/usr/libexec/xdg-permission-store", "--replace"}, "permission-store.log", environment);
    spawn({"/usr/libexec/xdg-desktop-portal", "--replace"}, "portal.log", environment);
    return waitFor([&] { return owned(kFrontEnd); }, 30);
  }

  // A person's key, through a keyboard session of KDE's backend made at the first use.
  bool key(unsigned long keysym, bool down) {
    if (!keyboard_ && !startKeyboard()) return false;
    return sd_bus_call_method(keyboard_, kBackend, kPath, kRemoteDesktop, "NotifyKeyboardKeysym", nullptr, nullptr,
                              "oa{sv}iu", kKeyboardSession, 0, static_cast<std::int32_t>(keysym), down ? 1U : 0U) >= 0;
  }

 private:
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kRemoteDesktop = "org.freedesktop.impl.portal.RemoteDesktop";
  static constexpr const char* kKeyboardSession = "/org/freedesktop/portal/desktop/session/person/keyboard";

  // The program interpreter this test runs under (the system's dynamic loader).
  static std::string dynamicLoader() {
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            if (info->dlpi_phdr[i].p_type != PT_INTERP) continue;
            *static_cast<std::string*>(data) =
                reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            return 1;
          }
          return 0;
        },
        &found);
    return found;
  }

  // The backend's requests answer at once, in their reply.
  bool askBackend(const char* method, const char* handle, const std::function<int(sd_bus_message*)>& arguments) {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_call(keyboard_, &call, kBackend, kPath, kRemoteDesktop, method);
    if (r >= 0) r = sd_bus_message_append(call, "oos", handle, kKeyboardSession, "");
    if (r >= 0) r = arguments(call);
    if (r >= 0) r = sd_bus_call(keyboard_, call, -1, nullptr, &reply);
    std::uint32_t response = 1;
    if (r >= 0) r = sd_bus_message_read(reply, "u", &response);
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    return r >= 0 && response == 0;
  }

  bool startKeyboard() {
    keyboard_ = platform::dbus::connectTo(programs_.busAddress());
    if (!keyboard_) return false;
    const auto noOptions = [](sd_bus_message* call) { return sd_bus_message_append(call, "a{sv}", 0); };
    return askBackend("CreateSession", "/org/freedesktop/portal/desktop/request/person/create", noOptions) &&
           askBackend("SelectDevices", "/org/freedesktop/portal/desktop/request/person/select",
                      [](sd_bus_message* call) { return sd_bus_message_append(call, "a{sv}", 1, "types", "u", 1U); }) &&
           askBackend("Start", "/org/freedesktop/portal/desktop/request/person/start", [&](sd_bus_message* call) {
             const int r = sd_bus_message_append(call, "s", "");
             return r < 0 ? r : noOptions(call);
           });
  }

  SessionPrograms programs_;
  bool running_ = false;
  std::string display_;
  std::string authority_;
  std::string earlierAuthority_;
  sd_bus* keyboard_ = nullptr;
};

}  // namespace tavrin::testing
