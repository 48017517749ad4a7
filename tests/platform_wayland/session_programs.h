// SessionPrograms: the programs of a test's private desktop session run as
// the test's own user: its compositor, in a process group of its own, and
// the programs that run in it, each with the session's home and runtime
// folder (in `folder`), the session's own bus and the environment given. A
// program of the session finds the compositor's socket "wayland-0" in the
// runtime folder. Every program ends with it, the compositor's whole group
// last. Test support only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform_dbus/private_bus.h"
#include "support/ends_with_test.h"
#include "support/exec_program.h"
#include "support/wait_for.h"

namespace tavrin::testing {

class SessionPrograms {
 public:
  // `environment` ("NAME=value") is every program's, after the session's own.
  SessionPrograms(std::filesystem::path folder, std::vector<std::string> environment)
      : folder_(std::move(folder)), runtime_(folder_ / "run"), environment_(std::move(environment)) {
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
  }

  ~SessionPrograms() {
    for (auto pid = spawned_.rbegin(); pid != spawned_.rend(); ++pid) end(*pid, 2);
    if (compositor_ <= 0) return;
    ::kill(-compositor_, SIGTERM);
    if (!waitFor([this] { return ::waitpid(compositor_, nullptr, WNOHANG) == compositor_; }, 5)) {
      ::kill(-compositor_, SIGKILL);
      ::waitpid(compositor_, nullptr, 0);
    }
    ::kill(-compositor_, SIGKILL);
  }
  SessionPrograms(const SessionPrograms&) = delete;
  SessionPrograms& operator=(const SessionPrograms&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& runtime() const { return runtime_; }
  const std::string& busAddress() const { return bus_.address(); }

  // The compositor, output in folder/`output`; `prepare` runs in its process
  // before the program (in its own group) starts.
  pid_t startCompositor(const std::vector<std::string>& argv, const std::string& output,
                        const std::vector<std::string>& environment, const std::function<void()>& prepare = {}) {
    x11SocketFolder();
    compositor_ = start(argv, output, environment, [&] {
      ::setpgid(0, 0);
      if (prepare) prepare();
    });
    if (compositor_ > 0) ::setpgid(compositor_, compositor_);
    return compositor_;
  }

  // XWayland (mutter's, KWin's) expects /tmp/.X11-unix, which an X server
  // makes: on a machine whose /tmp has had none yet, it is made as one would.
  static void x11SocketFolder() {
    if (::mkdir("/tmp/.X11-unix", 01777) == 0) ::chmod("/tmp/.X11-unix", 01777);
  }

  // A program of the session, output in folder/`output`, with `environment`
  // added (a later entry of the same name wins); ended with the session.
  pid_t spawn(const std::vector<std::string>& argv, const std::string& output,
              const std::vector<std::string>& environment = {}) {
    std::vector<std::string> all = {"WAYLAND_DISPLAY=wayland-0"};
    all.insert(all.end(), environment.begin(), environment.end());
    const pid_t pid = start(argv, output, all, {});
    if (pid > 0) spawned_.push_back(pid);
    return pid;
  }

  // Ends a program `spawn` started: asked, then killed after `seconds`.
  void end(pid_t pid, double seconds = 2) {
    ::kill(pid, SIGTERM);
    if (!waitFor([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, seconds)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    spawned_.erase(std::remove(spawned_.begin(), spawned_.end(), pid), spawned_.end());
  }

  // Runs a program of the session to its end (at most `seconds`), output in
  // folder/`output`; false when it failed or did not end.
  bool run(const std::vector<std::string>& argv, const std::string& output, double seconds = 5) {
    std::filesystem::remove(folder_ / output);
    const pid_t pid = start(argv, output, {"WAYLAND_DISPLAY=wayland-0"}, {});
    int status = 0;
    if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Someone on the session's bus owns `name`.
  bool owned(const char* name) const {
    sd_bus* bus = platform::dbus::connectTo(bus_.address());
    if (!bus) return false;
    const int has = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetNameOwner", nullptr, nullptr, "s", name);
    sd_bus_flush_close_unref(bus);
    return has >= 0;
  }

 private:
  pid_t start(const std::vector<std::string>& argv, const std::string& output,
              const std::vector<std::string>& extra, const std::function<void()>& prepare) {
    const pid_t test = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    endWithTest(test);
    const int err = ::open((folder_ / output).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ::dup2(err, 2);
    ::dup2(err, 1);
    if (prepare) prepare();
    std::vector<std::string> environment = {"HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + runtime_.string(),
                                            "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "PATH=/usr/bin:/bin",
                                            "LANG=C.UTF-8"};
    environment.insert(environment.end(), environment_.begin(), environment_.end());
    environment.insert(environment.end(), extra.begin(), extra.end());
    execProgram(argv, environment);
  }

  std::filesystem::path folder_;
  std::filesystem::path runtime_;
  std::vector<std::string> environment_;
  platform::dbus::PrivateBus bus_;
  pid_t compositor_ = -1;
  std::vector<pid_t> spawned_;
};

}  // namespace tavrin::testing
