/*
 * Carries TCP connections from a port inside the worker's network namespace to the same port on
 * the host's loopback. startLoopbackRelay must fork the relay before the caller enters the new
 * namespace, so that its outgoing connections still start on the host's side. The caller then
 * opens a listener inside with listenOnLoopback and passes it over a Unix socket with
 * handOverListener. A socket stays in the namespace it was created in, so the relay can accept
 * there and connect here. One poll loop then serves all connections until the parent process ends.
 */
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
#include <string>
#include <vector>

namespace tavrin::sandbox {
namespace {

// Bounds memory as well as descriptors: each direction holds at most one 64 KiB read, so 32
// connections buffer at most 4 MiB.
constexpr size_t kMaxConnections = 32;

enum class Side { listen, connect };

// A TCP socket on this namespace's IPv4 loopback, listening or connected.
int loopbackSocket(int port, Side side) {
  // The namespace is fixed at this call, so the same function reaches the worker's or the host's
  // loopback depending on who calls it and when.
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

// One direction of a connection: what was read from `from` and not yet
// written to `to`. Its end is passed on as a half close, so request/response
// exchanges finish.
struct Direction {
  int from = -1;
  int to = -1;
  std::string pending;
  bool ended = false;     // `from` has ended
  bool shutDown = false;  // and that end was passed on
  bool done() const { return shutDown; }
};

// The two directions use the same two sockets with the roles swapped. One may end long before the
// other, so a connection is finished when both have passed on their end, or at once on an error.
struct Connection {
  Direction in;   // worker to host
  Direction out;  // host to worker
  bool failed = false;
  bool finished() const { return failed || (in.done() && out.done()); }
};

// Asks for input only while nothing is pending, so a slow receiver holds back the sender instead
// of growing the buffer. Each socket is `from` in one direction and `to` in the other, so both are
// checked.
short eventsFor(int fd, const Connection& link) {
  short events = 0;
  for (const Direction* way : {&link.in, &link.out}) {
    if (way->from == fd && way->pending.empty() && !way->ended) events |= POLLIN;
    if (way->to == fd && !way->pending.empty()) events |= POLLOUT;
  }
  return events;
}

// Moves what it can without blocking; false on an error of either end.
bool step(Direction& way) {
  // Reads again only once the last block is fully written. If 100 bytes were read and 60 written,
  // the next call skips this and sends the remaining 40.
  if (way.pending.empty() && !way.ended) {
    std::array<char, 65536> buffer;
    const ssize_t n = read(way.from, buffer.data(), buffer.size());
    if (n > 0) way.pending.assign(buffer.data(), static_cast<size_t>(n));
    if (n == 0) way.ended = true;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
  }
  if (!way.pending.empty()) {
    const ssize_t n = write(way.to, way.pending.data(), way.pending.size());
    if (n > 0) way.pending.erase(0, static_cast<size_t>(n));
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
  }
  // The end is passed on only after the pending bytes are out; an earlier shutdown would cut off
  // the tail.
  if (way.ended && way.pending.empty() && !way.shutDown) {
    shutdown(way.to, SHUT_WR);
    way.shutDown = true;
  }
  return true;
}

// Closes the sockets of `in` alone, since `out` holds the same two descriptors; closing those too
// could hit a number already reused.
void closeConnection(const Connection& link) {
  close(link.in.from);
  close(link.in.to);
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
  // Blocks until the message arrives. The received descriptor is a new one that belongs to the
  // caller.
  if (recvmsg(control, &message, MSG_CMSG_CLOEXEC) <= 0) return -1;
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

[[noreturn]] void serve(int control, int port, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before the death signal was armed, that signal would not come.
  if (getppid() != parent) _exit(0);
  setsid();
  // The worker's streams must see their end when the worker ends, not when the relay does.
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int stream : {0, 1, 2}) dup2(nothing, stream);
  // A write to a closed peer then returns EPIPE, which fails one connection instead of ending the
  // relay.
  signal(SIGPIPE, SIG_IGN);
  // The worker's death signal cannot reach the relay: Landlock's signal scope
  // holds for it too. The relay watches the worker's exit through a pidfd.
  const int worker = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
  // Still having the same parent shows that the pidfd was not opened on a reused process id.
  if (getppid() != parent) _exit(0);
  const int listener = receiveListener(control);
  close(control);
  if (listener < 0) _exit(0);
  std::vector<Connection> links;
  std::vector<pollfd> watched;
  for (;;) {
    // The layout is fixed: listener at 0, parent at 1, then connection i at 2 + 2i and 3 + 2i, so
    // links[1] is at 4 and 5. Connections are removed or added only after these results have been
    // read.
    watched.clear();
    // Past the bound, new connections wait in the listener's queue.
    watched.push_back(pollfd{listener, static_cast<short>(links.size() < kMaxConnections ? POLLIN : 0), 0});
    watched.push_back(pollfd{worker, POLLIN, 0});
    for (const auto& link : links) {
      watched.push_back(pollfd{link.in.from, eventsFor(link.in.from, link), 0});
      watched.push_back(pollfd{link.out.from, eventsFor(link.out.from, link), 0});
    }
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    if (worker >= 0 && watched[1].revents != 0) _exit(0);
    for (size_t i = 0; i < links.size(); ++i) {
      if (watched[2 + 2 * i].revents == 0 && watched[3 + 2 * i].revents == 0) continue;
      auto& link = links[i];
      link.failed = !step(link.in) || !step(link.out);
    }
    for (auto it = links.begin(); it != links.end();) {
      if (!it->finished()) {
        ++it;
        continue;
      }
      closeConnection(*it);
      it = links.erase(it);
    }
    if ((watched[0].revents & POLLIN) == 0) continue;
    const int inner = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (inner < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      _exit(1);
    }
    // If the host's port refuses, the worker sees its connection close, and the relay keeps
    // serving the others.
    const int outer = loopbackSocket(port, Side::connect);
    if (outer < 0) {
      close(inner);
      continue;
    }
    // The connect above was blocking; from here both ends must not block, or one stalled
    // connection would hold up all of them.
    fcntl(outer, F_SETFL, fcntl(outer, F_GETFL) | O_NONBLOCK);
    Connection link;
    link.in.from = inner;
    link.in.to = outer;
    link.out.from = outer;
    link.out.to = inner;
    links.push_back(std::move(link));
  }
}

}  // namespace

int listenOnLoopback(int port) { return loopbackSocket(port, Side::listen); }

// Returns the relay's pid in the caller, or -1 if the fork failed; the child stays in serve.
pid_t startLoopbackRelay(int control, int port) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) serve(control, port, parent);
  return pid;
}

// Sends one data byte because a stream socket needs some real data to carry a descriptor. The
// receiver gets its own duplicate, so the caller still owns `listener` and may close it
// afterwards.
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
