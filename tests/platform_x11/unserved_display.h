// UnservedDisplay: an X display name that no server answers while it lives.
// A stopped server's number is no such name: the next server started anywhere
// on the machine takes the lowest free number, often that one. Here the number
// is held by a lock file of this process, which X servers honour as long as
// the process lives, and no server socket is there. Test support only.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace tavrin::testing {

class UnservedDisplay {
 public:
  UnservedDisplay() {
    // Far above the numbers servers pick for themselves, first free first.
    for (int number = 600; number < 1000 && display_.empty(); ++number) {
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
      if (fd < 0) continue;
      // A killed server's socket may be left behind: not a name nobody answers.
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
        ::close(fd);
        ::unlink(lock.c_str());
        continue;
      }
      char pid[16];
      const int length = std::snprintf(pid, sizeof pid, "%10ld\n", static_cast<long>(::getpid()));
      const bool written = ::write(fd, pid, length) == length;
      ::close(fd);
      if (!written) {
        ::unlink(lock.c_str());
        continue;
      }
      lock_ = lock;
      display_ = ":" + std::to_string(number);
    }
  }
  ~UnservedDisplay() {
    if (!lock_.empty()) ::unlink(lock_.c_str());
  }
  UnservedDisplay(const UnservedDisplay&) = delete;
  UnservedDisplay& operator=(const UnservedDisplay&) = delete;

  // Empty when no number could be held.
  const std::string& display() const { return display_; }

 private:
  std::string lock_;
  std::string display_;
};

}  // namespace tavrin::testing
