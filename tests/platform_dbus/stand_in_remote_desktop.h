// StandInRemoteDesktop: the project's stand-in RemoteDesktop portal
// (tools/portal-stand-in/remote_desktop_portal.py) on a test's private bus,
// counting keys rather than forwarding them to a compositor. It gives the
// person's `answers` in turn; `answerWaiting` answers a dialog left waiting
// ("wait") with the next one, and `endSessions` ends every session from the
// desktop's side. Its decisions are lines of `lines()`. Stopped with the
// object. Test support only.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ends_with_test.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

class StandInRemoteDesktop {
 public:
  StandInRemoteDesktop(const std::string& busAddress, const std::filesystem::path& folder,
                       const std::vector<std::string>& answers)
      : log_(folder / "portal.log") {
    const std::string script =
        std::string(std::getenv("TAVRIN_SOURCE_DIR")) + "/tools/portal-stand-in/remote_desktop_portal.py";
    std::vector<std::string> argv = {"/usr/bin/python3", script, "--no-mutter", "--log", log_.string(),
                                     "--state", (folder / "portal.state").string()};
    for (const auto& answer : answers) argv.insert(argv.end(), {"--answer", answer});
    const std::string address = "DBUS_SESSION_BUS_ADDRESS=" + busAddress;
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ != 0) return;
    endWithTest(test);
    ::putenv(const_cast<char*>(address.c_str()));
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ~StandInRemoteDesktop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  StandInRemoteDesktop(const StandInRemoteDesktop&) = delete;
  StandInRemoteDesktop& operator=(const StandInRemoteDesktop&) = delete;

  // It owns the portal's name and answers.
  bool ready() const { return lines().find("ready") != std::string::npos; }
  std::string lines() const { return readFile(log_); }
  void answerWaiting() const { ::kill(pid_, SIGUSR1); }
  void endSessions() const { ::kill(pid_, SIGUSR2); }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

}  // namespace tavrin::testing
