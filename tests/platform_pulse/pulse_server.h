// PulseServer: a private sound server for one test, started by
// tests/support/sound-server (PipeWire with its pulse server, whatever the
// machine's own sound server is): its own runtime folder and socket, no autospawn, no idle exit, a pipe source "mic" as the default
// microphone (fed through `mic.fifo`, 16 kHz mono s16le). Works as root too
// (a per-user daemon in a private folder). Stopped with the test, with every
// process of its group. A test may stop it and start it again, as a
// person's server restarts. Test support only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/ends_with_test.h"
#include "support/wait_for.h"

namespace tavrin::testing {

class PulseServer {
 public:
  explicit PulseServer(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    start();
  }
  enum class Microphone { piped, none };
  // Starts the server (again, after `stop`) on the same socket and
  // microphone (or with none, as a restarted server whose pipe source failed
  // to load); modules loaded since the last start are gone.
  void start(Microphone microphone = Microphone::piped) {
    if (pid_ > 0) return;
    std::error_code ignored;
    // A killed server leaves both behind, and the pipe source will not take an old pipe.
    std::filesystem::remove(socket(), ignored);
    std::filesystem::remove(fifo(), ignored);
    const char* sources = std::getenv("TAVRIN_SOURCE_DIR");
    const std::string script = std::string(sources != nullptr ? sources : ".") + "/tests/support/sound-server";
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      endWithTest(test);
      // Its own process group: a PipeWire server is several processes, all stopped together.
      ::setpgid(0, 0);
      const int log = ::open((folder_ / "pulse.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(log, 1);
      ::dup2(log, 2);
      const char* which = microphone == Microphone::none ? "without-microphone" : "with-microphone";
      ::execl(script.c_str(), script.c_str(), folder_.c_str(), which, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    // The server's start takes long on a busy machine; one that failed has left.
    waitFor([&] { return std::filesystem::exists(socket()) || ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 60);
  }
  ~PulseServer() { stop(); }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool running() const { return pid_ > 0 && std::filesystem::exists(socket()); }
  // Adds a null sink "speakers" and makes it the default: what is played
  // there can be recorded from "speakers.monitor". Whether it took.
  bool addSpeakers() const {
    return pactl("load-module module-null-sink sink_name=speakers rate=44100 channels=1") == 0 &&
           pactl("set-default-sink speakers") == 0;
  }
  // Loads the pipe source "mic" into a server started without it and makes
  // it the default (asked until the session manager takes it). Whether it took.
  bool addMicrophone() const {
    if (pactl("load-module module-pipe-source source_name=mic file=" + fifo().string() +
              " format=s16le rate=16000 channels=1") != 0) {
      return false;
    }
    return waitFor([&] { return pactl("set-default-source mic") == 0; }, 30);
  }
  std::filesystem::path socket() const { return folder_ / "native"; }
  std::filesystem::path fifo() const { return folder_ / "mic.fifo"; }
  // The value of PULSE_SERVER for clients.
  std::string address() const { return "unix:" + socket().string(); }
  // Runs pactl against this server; its exit status.
  int pactl(const std::string& arguments) const {
    const std::string command = "PULSE_SERVER=" + address() + " pactl " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
  }

  // Freezes every process of the server (it neither answers nor plays) until `thaw`.
  void freeze() const {
    if (pid_ > 0) ::kill(-pid_, SIGSTOP);
  }
  void thaw() const {
    if (pid_ > 0) ::kill(-pid_, SIGCONT);
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
};

}  // namespace tavrin::testing
