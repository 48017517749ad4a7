#include "supervisor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "worker_limits.h"

namespace tavrin::sandbox {
namespace {

volatile sig_atomic_t stopSignal = 0;
volatile pid_t supervised = 0;

// Init of a pid namespace ignores stop signals it has no handler for: the
// supervisor ends the worker itself.
void forwardStop(int signal) {
  stopSignal = signal;
  if (supervised > 0) kill(supervised, SIGKILL);
}

[[noreturn]] void exitAs(int status) {
  const int signal = stopSignal != 0 ? stopSignal : (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (signal == 0) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

// The parent of a process from its stat line; the name in parentheses may hold anything.
pid_t parentOf(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* end = std::strrchr(text, ')');
  if (end == nullptr || end[1] == '\0' || end[2] == '\0') return 0;
  return static_cast<pid_t>(std::atol(end + 4));  // ") S ppid"
}

// Every living process below this one.
std::vector<pid_t> descendants() {
  std::multimap<pid_t, pid_t> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      children.emplace(parentOf(entry->d_name), static_cast<pid_t>(std::atol(entry->d_name)));
    }
    closedir(proc);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> pending{getpid()};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return found;
}

bool reapAvailable() {
  for (;;) {
    const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
    if (reaped > 0) continue;
    return reaped < 0 && errno == ECHILD;  // true: no child is left at all
  }
}

// Killed processes fork no more, and what their parents leave comes here: the
// sweep ends once no child and no descendant is left. Bounded, for a process
// the kernel cannot end.
void endDescendants() {
  constexpr int kRounds = 500;  // of 10 ms
  for (int round = 0; round < kRounds; ++round) {
    const auto found = descendants();
    for (pid_t pid : found) kill(pid, SIGKILL);
    if (reapAvailable() && found.empty()) return;
    usleep(10'000);
  }
}

// The free bytes of the file system holding `folder`; -1 when unknown.
long long freeBytes(const std::string& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
}

// Why the worker must be ended now, or nothing.
std::string overrun(bool boundProcesses, const std::string& folder, bool& spaceWasThere) {
  if (boundProcesses && descendants().size() > kMaxProcesses) {
    return "started more than " + std::to_string(kMaxProcesses) + " processes";
  }
  const long long free = freeBytes(folder);
  if (free < 0) return {};
  // A disk already this full when the worker started is not the worker's doing.
  if (free >= kSpaceReserve) {
    spaceWasThere = true;
    return {};
  }
  if (!spaceWasThere) return {};
  return "left under " + std::to_string(kSpaceReserve >> 20) + " MiB free on the disk holding its folder";
}

}  // namespace

bool becomeSubreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

void supervise(pid_t worker, bool boundProcesses, const std::string& folder) {
  supervised = worker;
  // The worker's pipes end with the worker alone.
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  dup2(nothing, 0);
  dup2(nothing, 1);
  struct sigaction stop {};
  stop.sa_handler = forwardStop;
  sigemptyset(&stop.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(signal, &stop, nullptr);
  // The application's end now reaches the supervisor as a stop it can pass on
  // (the death signal stays armed throughout; only its kind changes).
  int deathSignal = 0;
  if (prctl(PR_GET_PDEATHSIG, &deathSignal) == 0 && deathSignal != 0) prctl(PR_SET_PDEATHSIG, SIGTERM);
  int status = 0;
  bool spaceWasThere = false;
  for (;;) {
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended == worker) break;
    if (ended < 0 && errno != EINTR) break;
    if (ended != 0) continue;
    if (const auto why = overrun(boundProcesses, folder, spaceWasThere); !why.empty()) {
      std::fprintf(stderr, "tavrin-sandbox: the worker %s and was ended\n", why.c_str());
      kill(worker, SIGKILL);
    }
    usleep(100'000);
  }
  endDescendants();
  exitAs(status);
}

}  // namespace tavrin::sandbox
