// PrivateBus: a dbus-daemon of the test's own, stopped with the test, and a
// plain client connection to it. It stands in for the session or the system
// bus alike, listens in a folder of its own and knows only the services the
// test puts there (tests/support/private-bus.conf): nothing the machine has
// installed is activated in their place. Test support only.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/ends_with_test.h"
#include "support/temp_dir.h"

namespace tavrin::platform::dbus {

class PrivateBus {
 public:
  PrivateBus() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const char* sources = std::getenv("TAVRIN_SOURCE_DIR");
    const std::string config =
        "--config-file=" + std::string(sources != nullptr ? sources : ".") + "/tests/support/private-bus.conf";
    const std::string address = "--address=unix:path=" + (folder_ / "bus").string();
    const std::string printTo = "--print-address=" + std::to_string(fds[1]);
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      tavrin::testing::endWithTest(test);
      ::close(fds[0]);
      ::execlp("dbus-daemon", "dbus-daemon", config.c_str(), address.c_str(), "--nofork", "--nopidfile",
               printTo.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(fds[0]);
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  tavrin::testing::TempDir folder_;
  pid_t pid_ = -1;
  std::string address_;
};

// A client of the bus at `address`; null when it cannot connect.
inline sd_bus* connectTo(const std::string& address) {
  sd_bus* bus = nullptr;
  sd_bus_new(&bus);
  sd_bus_set_address(bus, address.c_str());
  sd_bus_set_bus_client(bus, 1);
  if (sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

}  // namespace tavrin::platform::dbus
