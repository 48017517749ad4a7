// How long a desktop's key binding takes to reach the running instance:
// `tavrin --toggle` (and a second plain `tavrin`, which asks the instance to
// open its settings) is spawned and timed until its line arrives on the
// instance's socket. The benchmark listens on that socket itself, so only the
// command is measured. The "Busy" runs keep every processor spinning at the
// same priority meanwhile, as a machine busy with other work does. A second
// start's display is one that does not exist: reaching the instance must not
// depend on it. "ProcessStart" times /bin/true from spawn to exit under the
// same conditions: what any command costs on this machine.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path executable() { return tavrin::testing::buildDir() / "tavrin"; }

// The running instance's socket, in the home's data folder; -1 when it can't listen.
int listenIn(const fs::path& home) {
  const fs::path folder = home / ".local/share/tavrin";
  fs::create_directories(folder);
  const std::string path = (folder / "reopen.socket").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

pid_t spawn(const fs::path& home, const std::vector<std::string>& arguments) {
  const std::string exe = executable().string();
  std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "DISPLAY=:4999",
                                  "WAYLAND_DISPLAY=wayland-none", "XDG_RUNTIME_DIR=" + home.string()};
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// Spawn to the command's line on the socket; negative when none came within 10 s.
double reachOnce(const fs::path& home, int listening, const std::vector<std::string>& arguments) {
  const auto begin = Clock::now();
  const pid_t pid = spawn(home, arguments);
  if (pid < 0) return -1;
  double seconds = -1;
  pollfd wait = {listening, POLLIN, 0};
  if (::poll(&wait, 1, 10000) == 1) {
    const int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    char line[64];
    if (connection >= 0 && ::read(connection, line, sizeof line) > 0) {
      seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    }
    if (connection >= 0) ::close(connection);
  }
  ::waitpid(pid, nullptr, 0);
  return seconds;
}

// Every processor kept busy while it lives.
class BusyMachine {
 public:
  BusyMachine() {
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      spinners_.emplace_back([this] {
        volatile unsigned long n = 0;
        while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
      });
    }
  }
  ~BusyMachine() {
    stop_ = true;
    for (auto& spinner : spinners_) spinner.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

void run(benchmark::State& state, const std::vector<std::string>& arguments, bool busy) {
  if (!fs::exists(executable())) {
    state.SkipWithError("no tavrin executable");
    return;
  }
  tavrin::testing::TempDir home;
  const int listening = listenIn(home.path());
  if (listening < 0) {
    state.SkipWithError("can't listen in the home's data folder");
    return;
  }
  // One run before timing: the executable and its libraries are then in the page cache.
  reachOnce(home.path(), listening, arguments);
  std::unique_ptr<BusyMachine> load = busy ? std::make_unique<BusyMachine>() : nullptr;
  for (auto _ : state) {
    const double seconds = reachOnce(home.path(), listening, arguments);
    if (seconds < 0) {
      state.SkipWithError("the command never reached the socket");
      break;
    }
    state.SetIterationTime(seconds);
  }
  ::close(listening);
}

void processStart(benchmark::State& state, bool busy) {
  std::unique_ptr<BusyMachine> load = busy ? std::make_unique<BusyMachine>() : nullptr;
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  char* envp[] = {nullptr};
  for (auto _ : state) {
    const auto begin = Clock::now();
    pid_t pid = -1;
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv, envp) != 0) {
      state.SkipWithError("can't spawn /bin/true");
      break;
    }
    ::waitpid(pid, nullptr, 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
  }
}

void BM_ProcessStart(benchmark::State& state) { processStart(state, false); }
BENCHMARK(BM_ProcessStart)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProcessStartBusy(benchmark::State& state) { processStart(state, true); }
BENCHMARK(BM_ProcessStartBusy)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ToggleReachesInstance(benchmark::State& state) { run(state, {"--toggle"}, false); }
BENCHMARK(BM_ToggleReachesInstance)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ToggleReachesInstanceBusy(benchmark::State& state) { run(state, {"--toggle"}, true); }
BENCHMARK(BM_ToggleReachesInstanceBusy)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SecondStartReachesInstance(benchmark::State& state) { run(state, {}, false); }
BENCHMARK(BM_SecondStartReachesInstance)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SecondStartReachesInstanceBusy(benchmark::State& state) { run(state, {}, true); }
BENCHMARK(BM_SecondStartReachesInstanceBusy)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
