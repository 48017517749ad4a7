#include "loopback_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tavrin::sandbox {
namespace {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

enum class Side { listen, connect };

// A TCP socket on this namespace's IPv4 loopback, listening or connected.
int loopbackSocket(int port, Side side) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* raw = reinterpret_cast<sockaddr*>(&address);
  const bool ready = side == Side::connect ? connect(fd, raw, sizeof address) == 0
                                           : bind(fd, raw, sizeof address) == 0 && listen(fd, 16) == 0;
  if (!ready) {
    close(fd);
    return -1;
  }
  return fd;
}

// Copies both ways until both directions have ended; a direction's end is
// passed on as a half close so request/response exchanges finish.
void pump(int inner, int outer) {
  std::array<pollfd, 2> ends{pollfd{inner, POLLIN, 0}, pollfd{outer, POLLIN, 0}};
  std::array<char, 65536> buffer;
  int open = 2;
  while (open > 0) {
    if (poll(ends.data(), ends.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (size_t i = 0; i < ends.size(); ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      const int to = (i == 0) ? outer : inner;
      const ssize_t n = read(ends[i].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n > 0 && writeAll(to, buffer.data(), static_cast<size_t>(n))) continue;
      if (n < 0) return;
      shutdown(to, SHUT_WR);
      ends[i].fd = -1;
      --open;
    }
  }
}

int receiveListener(int control) {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> space{};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = space.data();
  message.msg_controllen = space.size();
  if (recvmsg(control, &message, MSG_CMSG_CLOEXEC) <= 0) return -1;
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

[[noreturn]] void serve(int control, int port, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  setsid();
  // The worker's streams must see their end when the worker ends, not when the relay does.
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int stream : {0, 1, 2}) dup2(nothing, stream);
  signal(SIGCHLD, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  // The worker's death signal cannot reach the relay: Landlock's signal scope
  // holds for it too. The relay watches the worker's exit through a pidfd.
  const int worker = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
  if (getppid() != parent) _exit(0);
  const int listener = receiveListener(control);
  close(control);
  if (listener < 0) _exit(0);
  const pid_t relay = getpid();
  std::array<pollfd, 2> watched{pollfd{listener, POLLIN, 0}, pollfd{worker, POLLIN, 0}};
  for (;;) {
    if (poll(watched.data(), worker >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    if (watched[1].revents != 0) _exit(0);
    const int inner = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (inner < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      _exit(1);
    }
    if (fork() == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != relay) _exit(0);
      close(listener);
      const int outer = loopbackSocket(port, Side::connect);
      if (outer >= 0) pump(inner, outer);
      _exit(0);
    }
    close(inner);
  }
}

}  // namespace

int listenOnLoopback(int port) { return loopbackSocket(port, Side::listen); }

pid_t startLoopbackRelay(int control, int port) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) serve(control, port, parent);
  return pid;
}

std::string handOverListener(int control, int listener) {
  char byte = 'L';
  iovec data{&byte, 1};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> space{};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = space.data();
  message.msg_controllen = space.size();
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &listener, sizeof listener);
  if (sendmsg(control, &message, MSG_NOSIGNAL) != 1) return std::string("relay hand-over: ") + std::strerror(errno);
  return {};
}

}  // namespace tavrin::sandbox
