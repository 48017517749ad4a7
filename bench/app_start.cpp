// Start of the real executable to "Ready": `tavrin` is spawned on a fresh
// home folder (nothing cached, nothing set) and timed until its status shows
// "Ready" (TAVRIN_STATUS_FILE), then ended with SIGTERM. The same on a home
// that has run once before, for comparison.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path executable() {
  const char* dir = std::getenv("TAVRIN_BUILD_DIR");
  return fs::path(dir != nullptr ? dir : ".") / "tavrin";
}

pid_t spawnOn(const fs::path& home) {
  const std::string exe = executable().string();
  std::ofstream(home / "desktop.json") << "{}";  // the stand-in desktop, nothing scripted
  std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                  "TAVRIN_STATUS_FILE=" + (home / "status.txt").string(),
                                  "TAVRIN_DESKTOP=" + (home / "desktop.json").string()};
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

bool showsReady(const fs::path& status) {
  std::ifstream in(status);
  std::string line;
  return in && std::getline(in, line) && line.find("Ready") != std::string::npos;
}

// Seconds from spawn to "Ready"; negative when it never came (10 s).
double startOnce(const fs::path& home) {
  fs::remove(home / "status.txt");
  const auto begin = Clock::now();
  const pid_t pid = spawnOn(home);
  if (pid < 0) return -1;
  double seconds = -1;
  while (Clock::now() - begin < std::chrono::seconds(10)) {
    if (showsReady(home / "status.txt")) {
      seconds = std::chrono::duration<double>(Clock::now() - begin).count();
      break;
    }
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return seconds;
}

void run(benchmark::State& state, bool fresh) {
  if (!fs::exists(executable())) {
    state.SkipWithError("no tavrin executable");
    return;
  }
  tavrin::testing::TempDir warm;
  if (!fresh && startOnce(warm.path()) < 0) {
    state.SkipWithError("tavrin never showed Ready");
    return;
  }
  for (auto _ : state) {
    tavrin::testing::TempDir home;
    const double seconds = startOnce(fresh ? home.path() : warm.path());
    if (seconds < 0) {
      state.SkipWithError("tavrin never showed Ready");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_StartToReadyFreshHome(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_StartToReadyFreshHome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartToReadyUsedHome(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_StartToReadyUsedHome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
