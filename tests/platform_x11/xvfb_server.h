// XvfbServer: a private X server for one test, on a display number it picks
// itself (-displayfd), stopped with the test. Test support only.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/ends_with_test.h"

namespace tavrin::testing {

class XvfbServer {
 public:
  // `screen` is WIDTHxHEIGHTxDEPTH.
  explicit XvfbServer(const std::string& screen = "640x480x24") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      endWithTest(test);
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The number and its newline may come in separate writes; the pipe stays
    // open until the newline, or the server takes a closed pipe for a fatal error.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XvfbServer() { stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Empty when the server did not start.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace tavrin::testing
