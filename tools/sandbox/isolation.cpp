#include "isolation.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "loopback_relay.h"
#include "read_only_mounts.h"
#include "supervisor.h"
#include "worker_limits.h"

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

void endRelay(pid_t relay, int control) {
  if (control >= 0) close(control);
  if (relay > 0) {
    kill(relay, SIGKILL);
    waitpid(relay, nullptr, 0);
  }
}

// Sets up the namespaces entered by unshare; empty on success.
std::string setUp(Isolation& made, const SandboxProfile& profile, uid_t uid, gid_t gid, int control) {
  if (made.user) {
    if (auto error = mapUser(uid, gid); !error.empty()) return error;
  }
  const auto mounts = makeAllButFolderReadOnly(profile.writableFolder);
  if (mounts.result == MountResult::failed) return mounts.error;
  made.mounts = mounts.result == MountResult::readOnly;
  if (made.network) return relayModelPort(control, *profile.allowedTcpPort);
  return {};
}

Isolation makeNamespaces(const SandboxProfile& profile, ModelPortRoute route) {
  Isolation made;
  const bool network = route == ModelPortRoute::relayed && profile.allowedTcpPort.has_value();
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  int flags = CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWIPC | (network ? CLONE_NEWNET : 0);
  if (geteuid() != 0) flags |= CLONE_NEWUSER;

  int control[2] = {-1, -1};
  pid_t relay = -1;
  if (network) {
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
  made.network = network;
  made.pids = true;
  made.ipc = true;
  made.error = setUp(made, profile, uid, gid, control[0]);
  if (control[0] >= 0) close(control[0]);
  if (!made.error.empty()) endRelay(relay, -1);
  return made;
}

// The worker's own /proc, showing its pid namespace only. Mounted in a mount
// namespace of the worker's own: the supervisor keeps the host's /proc to find
// and end the worker's descendants by their host pids.
bool mountOwnProc() {
  if (unshare(CLONE_NEWNS) != 0) return false;
  return mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

}  // namespace

Isolation isolate(const SandboxProfile& profile, ModelPortRoute route) {
  // The supervisor leads the group the application watches and signals.
  setpgid(0, 0);
  Isolation made = makeNamespaces(profile, route);
  if (!made.error.empty()) return made;
  if (!becomeSubreaper()) {
    made.error = errnoText("subreaper");
    return made;
  }
  // The worker may not see its parent from its namespace: a pipe tells it the
  // supervisor died before the death signal was armed.
  int alive[2];
  if (pipe2(alive, O_CLOEXEC) != 0) {
    made.error = errnoText("supervisor pipe");
    return made;
  }
  const pid_t worker = fork();
  if (worker < 0) {
    made.error = errnoText("worker");
    return made;
  }
  if (worker > 0) {
    close(alive[0]);
    supervise(worker, !processesCounted(), profile.writableFolder);
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  close(alive[1]);
  pollfd end{alive[0], POLLIN, 0};
  if (poll(&end, 1, 0) > 0) _exit(1);
  close(alive[0]);
  // A session of its own: no controlling terminal to type into, outside the supervisor's group.
  if (setsid() < 0) made.error = errnoText("new session");
  if (made.pids && made.mounts) made.proc = mountOwnProc();
  if (made.error.empty()) made.error = applyLimits(made.user);
  return made;
}

}  // namespace tavrin::sandbox
