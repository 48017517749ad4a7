// SwaySession: a private headless sway (with XWayland) for one test, run as
// an unprivileged user since sway refuses root: as `nobody` when the test
// runs as root, else as the test's own user. Its home and runtime folder are
// a folder of the test's scratch folder, owned by that user. Programs of the
// session (foot, wl-copy, wl-paste) run as the same user with `spawn` and
// `run`. Every process it starts ends with it (sway's own children with its
// process group). XWayland lets in its own user only: a test run as root is
// let in by name. `extraConfig` adds lines to sway's configuration (key
// bindings); `handOver` gives a file of the test's to the session's user.
// Test support only.
#pragma once

#include <X11/Xlib.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ends_with_test.h"
#include "support/exec_program.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace tavrin::testing {

class SwaySession {
 public:
  // `scratch` is the test's own folder; the session lives in scratch/"wayland".
  explicit SwaySession(const std::filesystem::path& scratch, const std::string& extraConfig = {})
      : folder_(scratch / "wayland") {
    if (::geteuid() == 0) {
      const passwd* user = ::getpwnam("nobody");
      if (user == nullptr) return;
      uid_ = user->pw_uid;
      gid_ = user->pw_gid;
      // The user reaches its folder through the scratch folder, and nothing else there.
      ::chmod(scratch.c_str(), 0711);
    } else {
      uid_ = ::geteuid();
      gid_ = ::getegid();
    }
    std::filesystem::create_directories(folder_);
    ::chmod(folder_.c_str(), 0700);
    if (::chown(folder_.c_str(), uid_, gid_) != 0) return;
    writeOwned(folder_ / "config",
               "xwayland force\n"
               "output HEADLESS-1 resolution 800x600\n"
               "exec echo \"$DISPLAY\" > " + (folder_ / "display").string() + "\n" + extraConfig);
    pid_ = start({"sway", "-c", (folder_ / "config").string()},
                 {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"}, "sway.log",
                 Group::own);
    if (pid_ > 0) ::setpgid(pid_, pid_);
    const bool ready = waitFor([this] {
      return std::filesystem::exists(folder_ / "wayland-1") && !swaySocket().empty() &&
             !readFile(folder_ / "display").empty();
    }, 10);
    if (!ready) return;
    std::string display = readFile(folder_ / "display");
    while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
    if (letRootIn(display)) display_ = display;
  }

  ~SwaySession() {
    for (const pid_t pid : spawned_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (pid_ > 0) {
      // sway ends XWayland and what it started itself.
      ::kill(-pid_, SIGTERM);
      if (!waitFor([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 3)) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
      ::kill(-pid_, SIGKILL);
    }
  }
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  bool running() const { return !display_.empty(); }
  // The session's user owns `path` from now on (so its programs may use it); false when that failed.
  bool handOver(const std::filesystem::path& path) const { return ::chown(path.c_str(), uid_, gid_) == 0; }
  std::string log() const { return readFile(folder_ / "sway.log"); }
  const std::filesystem::path& folder() const { return folder_; }
  std::string waylandSocket() const { return (folder_ / "wayland-1").string(); }
  // XWayland's display (":N").
  const std::string& xDisplay() const { return display_; }
  std::string swaySocket() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
      if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) return entry.path().string();
    }
    return {};
  }

  // A program of the session, output in folder/`output`, standard input from
  // `input` (none: the test's); ended with the session.
  pid_t spawn(const std::vector<std::string>& argv, const std::string& output,
              const std::filesystem::path& input = {}) {
    const int in = input.empty() ? -1 : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t pid = start(argv, {}, output, Group::session, in);
    if (in >= 0) ::close(in);
    if (pid > 0) spawned_.push_back(pid);
    return pid;
  }
  // Runs a program of the session to its end (at most `seconds`), `input` on
  // its standard input; its standard output, or nothing when it failed.
  std::optional<std::string> run(const std::vector<std::string>& argv, const std::string& input = {},
                                 double seconds = 5) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = start(argv, {}, {}, Group::session, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    if (!input.empty() && ::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      ::close(in[1]);
    }
    ::close(in[1]);
    std::string output;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd wait = {out[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
  }



 private:
  enum class Group { own, session };

  // As the session's user, adds root to XWayland's local users.
  bool letRootIn(const std::string& display) {
    if (::geteuid() != 0 || uid_ == 0) return true;
    const pid_t test = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      endWithTest(test);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(gid_, gid_, gid_) != 0 || ::setresuid(uid_, uid_, uid_) != 0) {
        ::_exit(126);
      }
      Display* connection = XOpenDisplay(display.c_str());
      if (connection == nullptr) ::_exit(1);
      char type[] = "localuser";
      char value[] = "root";
      XServerInterpretedAddress address = {sizeof type - 1, sizeof value - 1, type, value};
      XHostAddress host = {FamilyServerInterpreted, sizeof address, reinterpret_cast<char*>(&address)};
      XAddHost(connection, &host);
      XSync(connection, False);
      XCloseDisplay(connection);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  void writeOwned(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    if (::chown(path.c_str(), uid_, gid_) != 0) return;
  }

  pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& extra, const std::string& output,
              Group group, int input = -1, int outputFd = -1) {
    const pid_t test = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    endWithTest(test);
    if (group == Group::own) ::setpgid(0, 0);
    if (input >= 0) ::dup2(input, 0);
    const std::string logged = output.empty() ? std::string("/dev/null") : (folder_ / output).string();
    if (::geteuid() == 0 && uid_ != 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(gid_, gid_, gid_) != 0 || ::setresuid(uid_, uid_, uid_) != 0) {
        ::_exit(126);
      }
    }
    const int err = ::open(logged.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(err, 2);
    ::dup2(outputFd >= 0 ? outputFd : err, 1);
    std::vector<std::string> environment = {"HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + folder_.string(),
                                            "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    if (group == Group::session) environment.push_back("WAYLAND_DISPLAY=wayland-1");
    environment.insert(environment.end(), extra.begin(), extra.end());
    execProgram(argv, environment);
  }

  std::filesystem::path folder_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t pid_ = -1;
  std::string display_;
  std::vector<pid_t> spawned_;
};

}  // namespace tavrin::testing
