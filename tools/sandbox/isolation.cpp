#include "isolation.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "loopback_relay.h"

namespace tavrin::sandbox {
namespace {

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool writeText(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// Maps this user to itself so files keep their owner inside the namespace.
std::string mapUser(uid_t uid, gid_t gid) {
  if (!writeText("/proc/self/setgroups", "deny")) return errnoText("setgroups");
  if (!writeText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1")) {
    return errnoText("uid map");
  }
  if (!writeText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    return errnoText("gid map");
  }
  return {};
}

std::string bringUpLoopback() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errnoText("loopback socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string error;
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) error = errnoText("loopback flags");
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (error.empty() && ioctl(fd, SIOCSIFFLAGS, &request) != 0) error = errnoText("loopback up");
  close(fd);
  return error;
}

std::string relayModelPort(int control, int port) {
  if (auto error = bringUpLoopback(); !error.empty()) return error;
  const int listener = listenOnLoopback(port);
  if (listener < 0) return errnoText("relay listener");
  auto error = handOverListener(control, listener);
  close(listener);
  return error;
}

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

[[noreturn]] void supervise(pid_t worker, pid_t relay) {
  supervised = worker;
  // The worker's pipes end with the worker alone.
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  dup2(nothing, 0);
  dup2(nothing, 1);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) std::signal(signal, forwardStop);
  int status = 0;
  while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
  }
  if (relay > 0) {
    kill(relay, SIGKILL);
    waitpid(relay, nullptr, 0);
  }
  exitAs(status);
}

void endRelay(pid_t relay, int control) {
  if (control >= 0) close(control);
  if (relay > 0) {
    kill(relay, SIGKILL);
    waitpid(relay, nullptr, 0);
  }
}

}  // namespace

Isolation isolate(const SandboxProfile& profile, IsolationNeeds needs) {
  Isolation made;
  needs.network = needs.network && profile.allowedTcpPort.has_value();
  if (!needs.network && !needs.pids) return made;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  int flags = (needs.network ? CLONE_NEWNET : 0) | (needs.pids ? CLONE_NEWPID : 0);
  if (geteuid() != 0) flags |= CLONE_NEWUSER;

  int control[2] = {-1, -1};
  pid_t relay = -1;
  if (needs.network) {
    // The relay is forked first so it stays on the host's network.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) return made;
    relay = startLoopbackRelay(control[1], *profile.allowedTcpPort);
    close(control[1]);
    if (relay < 0) {
      close(control[0]);
      return made;
    }
  }
  if (unshare(flags) != 0) {
    endRelay(relay, control[0]);
    return made;
  }
  made.user = (flags & CLONE_NEWUSER) != 0;
  made.network = needs.network;
  made.pids = needs.pids;
  if (made.user) made.error = mapUser(uid, gid);
  if (made.error.empty() && made.network) made.error = relayModelPort(control[0], *profile.allowedTcpPort);
  if (control[0] >= 0) close(control[0]);
  if (!made.error.empty()) {
    endRelay(relay, -1);
    return made;
  }
  if (!made.pids) return made;

  // The supervisor leads the group the application watches and signals.
  setpgid(0, 0);
  // The worker cannot see its parent from its namespace: a pipe tells it the
  // supervisor died before the death signal was armed.
  int alive[2];
  if (pipe2(alive, O_CLOEXEC) != 0) alive[0] = alive[1] = -1;
  const pid_t worker = fork();
  if (worker < 0) {
    made.error = errnoText("pid namespace worker");
    endRelay(relay, -1);
    return made;
  }
  if (worker > 0) supervise(worker, relay);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (alive[1] >= 0) close(alive[1]);
  pollfd end{alive[0], POLLIN, 0};
  if (alive[0] >= 0 && poll(&end, 1, 0) > 0) _exit(1);
  if (alive[0] >= 0) close(alive[0]);
  return made;
}

}  // namespace tavrin::sandbox
