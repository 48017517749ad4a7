// SwaySession: a headless sway (wlroots) with XWayland for a test, so what a
// Wayland compositor's X window manager does to our X windows is what the
// test sees. sway refuses root: run as root (as CI does) it runs as
// "nobody", in a scratch home and runtime folder handed to that user, and
// XWayland is told to let this process connect. Started by the test, in a
// process group of its own that ends with the test. Test support only.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/wait_for.h"

namespace tavrin::testing {

class SwaySession {
 public:
  SwaySession() = default;
  ~SwaySession() { stop(); }
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  static bool installed() { return ::access("/usr/bin/sway", X_OK) == 0 && ::access("/usr/bin/Xwayland", X_OK) == 0; }

  // Starts sway in `scratch` (a folder of the test's own) with one 1280x800
  // output; true once this process can open its XWayland display.
  bool start(const std::filesystem::path& scratch) {
    namespace fs = std::filesystem;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody) return fail("no user \"nobody\" to run sway as");
      uid = nobody->pw_uid;
      gid = nobody->pw_gid;
    }
    const fs::path home = scratch / "sway-home";
    const fs::path runtime = scratch / "sway-run";
    fs::create_directories(home);
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const fs::path displayFile = home / "display";
    std::ofstream(home / "config") << "xwayland force\n"
                                   << "output HEADLESS-1 resolution 1280x800 position 0 0\n"
                                   << "exec sh -c 'echo \"$DISPLAY\" > " << (home / "display.part").string()
                                   << " && mv " << (home / "display.part").string() << " " << displayFile.string()
                                   << "'\n";
    for (const fs::path& p : {scratch, home, runtime, home / "config"}) {
      if (::chown(p.c_str(), uid, gid) != 0) return fail("can't hand " + p.string() + " to the sway user");
    }
    runtime_ = runtime;
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) runSway(test, uid, gid, home, runtime, scratch / "sway.log");
    if (pid_ < 0) return fail("fork failed");
    if (!waitFor([&] { return fs::exists(displayFile); }, 20)) return fail("sway never named its X display" + log());
    std::ifstream(displayFile) >> display_;
    if (display_.empty()) return fail("sway started without XWayland" + log());
    if (::geteuid() == 0 && !letRootIn(uid, gid)) return fail("XWayland did not let this process in" + log());
    Display* probe = nullptr;
    waitFor([&] { return (probe = XOpenDisplay(display_.c_str())) != nullptr; }, 10);
    if (!probe) return fail("can't open XWayland's display " + display_ + log());
    XCloseDisplay(probe);
    return true;
  }

  const std::string& display() const { return display_; }
  const std::string& problem() const { return problem_; }

  // What `swaymsg` says with `arguments` (e.g. "-t get_tree"), run as sway's user.
  std::string message(const std::string& arguments) const {
    std::string socket;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
      if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) socket = entry.path().string();
    }
    std::string command = "SWAYSOCK=" + socket + " swaymsg " + arguments;
    if (::geteuid() == 0) command = "su -s /bin/sh nobody -c '" + command + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
      ::pclose(pipe);
    }
    return out;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    if (!waitFor([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5)) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // XWayland goes with sway; anything of the group still left does not outlive the test.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
  }

 private:

  bool fail(const std::string& why) {
    problem_ = why;
    return false;
  }

  std::string log() const {
    std::ifstream in(runtime_.parent_path() / "sway.log");
    std::stringstream text;
    text << in.rdbuf();
    return "\n" + text.str();
  }

  [[noreturn]] static void runSway(pid_t test, uid_t uid, gid_t gid, const std::filesystem::path& home,
                                   const std::filesystem::path& runtime, const std::filesystem::path& logFile) {
    ::setpgid(0, 0);
    const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    // After the change of user: the request does not survive it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != test) ::_exit(127);
    ::clearenv();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("WLR_BACKENDS", "headless", 1);
    ::setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
    ::setenv("PATH", "/usr/bin:/bin", 1);
    const std::string config = (home / "config").string();
    ::execl("/usr/bin/sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }

  // XWayland lets only its own user in; that user adds this process's (root).
  bool letRootIn(uid_t uid, gid_t gid) const {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(1);
      Display* d = nullptr;
      waitFor([&] { return (d = XOpenDisplay(display_.c_str())) != nullptr; }, 10);
      if (!d) ::_exit(2);
      char type[] = "localuser";
      char value[] = "root";
      XServerInterpretedAddress address{int(sizeof type - 1), int(sizeof value - 1), type, value};
      XHostAddress host{FamilyServerInterpreted, int(sizeof address), reinterpret_cast<char*>(&address)};
      XAddHost(d, &host);
      XSync(d, False);
      XCloseDisplay(d);
      ::_exit(0);
    }
    if (child < 0) return false;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  pid_t pid_ = -1;
  std::string display_;
  std::string problem_;
  std::filesystem::path runtime_;
};

}  // namespace tavrin::testing
