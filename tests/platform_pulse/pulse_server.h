// PulseServer: a private PulseAudio server for one test: its own runtime
// folder and socket, no autospawn, no idle exit, a pipe source "mic" as the
// default microphone (fed through `mic.fifo`, 16 kHz mono s16le). Works as
// root too (a per-user daemon in a private folder). Stopped with the test.
// Test support only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/ends_with_test.h"

namespace tavrin::testing {

class PulseServer {
 public:
  explicit PulseServer(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_ / "runtime");
    std::ofstream(folder_ / "server.pa") << "load-module module-native-protocol-unix socket=" << socket()
                                          << " auth-anonymous=1\n"
                                          << "load-module module-pipe-source source_name=mic file=" << fifo()
                                          << " format=s16le rate=16000 channels=1\n"
                                          << "set-default-source mic\n";
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      endWithTest(test);
      ::setenv("HOME", folder_.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
      ::setenv("PULSE_RUNTIME_PATH", (folder_ / "runtime").c_str(), 1);
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      ::unsetenv("DISPLAY");
      const int log = ::open((folder_ / "pulse.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(log, 2);
      ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
               "--use-pid-file=no", "--log-target=stderr", "-F", (folder_ / "server.pa").c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !std::filesystem::exists(socket()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~PulseServer() { stop(); }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool running() const { return pid_ > 0 && std::filesystem::exists(socket()); }
  std::filesystem::path socket() const { return folder_ / "native"; }
  std::filesystem::path fifo() const { return folder_ / "mic.fifo"; }
  // The value of PULSE_SERVER for clients.
  std::string address() const { return "unix:" + socket().string(); }
  // Runs pactl against this server; its exit status. Its home is the server's
  // folder: the client writes its cookie there, not into the test's home.
  int pactl(const std::string& arguments) const {
    const std::string command = "HOME='" + folder_.string() + "' PULSE_SERVER=" + address() + " pactl " + arguments +
                                " >/dev/null 2>&1";
    return std::system(command.c_str());
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
};

}  // namespace tavrin::testing
