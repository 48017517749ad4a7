// Start of the real executable to "Ready": `tavrin` is spawned on a fresh
// home folder (nothing cached, nothing set but the build's stand-in engine)
// and timed until its status shows "Ready" (TAVRIN_STATUS_FILE), then ended with SIGTERM. The same on a home
// that has run once before, for comparison. The counter "cpu_ms" is the
// process's own CPU time (user and system) from spawn to its exit after
// SIGTERM, so a loaded machine's waiting shows apart from the work.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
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
  // The build's stand-in engine, so the home counts as set up: without it the
  // launch ends on "Finish setting up Tavrin" and "Ready" shows only briefly.
  const fs::path build = executable().parent_path();
  std::ofstream(home / "config.json") << "{\"project_root\": \"" << fs::absolute(build / "engine").string()
                                      << "\", \"sandbox\": \"" << fs::absolute(build / "tavrin-sandbox").string() << "\"}";
  std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin",
                                  "TAVRIN_STATUS_FILE=" + (home / "status.txt").string(),
                                  "TAVRIN_DESKTOP=" + (home / "desktop.json").string(),
                                  "VEMO_DICTATION_CONFIG=" + (home / "config.json").string()};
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

struct StartTimes {
  double seconds = -1;  // spawn to "Ready"; negative when it never came (10 s)
  double cpuSeconds = 0;
};

double cpuOf(const rusage& usage) {
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

StartTimes startOnce(const fs::path& home) {
  fs::remove(home / "status.txt");
  const auto begin = Clock::now();
  const pid_t pid = spawnOn(home);
  if (pid < 0) return {};
  StartTimes times;
  rusage usage{};
  while (Clock::now() - begin < std::chrono::seconds(10)) {
    if (showsReady(home / "status.txt")) {
      times.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
      break;
    }
    if (::wait4(pid, nullptr, WNOHANG, &usage) == pid) return {};
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ::kill(pid, SIGTERM);
  ::wait4(pid, nullptr, 0, &usage);
  times.cpuSeconds = cpuOf(usage);
  return times;
}

void run(benchmark::State& state, bool fresh) {
  if (!fs::exists(executable())) {
    state.SkipWithError("no tavrin executable");
    return;
  }
  // One start before timing, for both: the executable and its libraries are
  // then in the page cache, so a fresh home is timed, not a cold disk.
  tavrin::testing::TempDir warm;
  if (startOnce(warm.path()).seconds < 0) {
    state.SkipWithError("tavrin never showed Ready");
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    tavrin::testing::TempDir home;
    const StartTimes times = startOnce(fresh ? home.path() : warm.path());
    if (times.seconds < 0) {
      state.SkipWithError("tavrin never showed Ready");
      return;
    }
    state.SetIterationTime(times.seconds);
    cpu += times.cpuSeconds;
  }
  state.counters["cpu_ms"] = cpu * 1e3 / double(state.iterations());
}

void BM_StartToReadyFreshHome(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_StartToReadyFreshHome)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartToReadyUsedHome(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_StartToReadyUsedHome)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
