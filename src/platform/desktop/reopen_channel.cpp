/*
 * Carries one-line requests from a later start to the running instance over a Unix stream socket.
 * `listen` binds the socket and hands its descriptor to the main run loop, which calls `accept`
 * when a connection is ready; `send` is the client end and writes one of the two fixed lines. Both
 * ends build the address with the same helper, so they accept the same paths.
 */
#include "platform/desktop/reopen_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tavrin::platform {

namespace {

constexpr std::string_view kReopen = "reopen\n";
constexpr std::string_view kToggle = "toggle\n";

bool addressOf(const std::filesystem::path& socket, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string path = socket.string();
  // The path must leave room for its closing null byte: with the 108-byte `sun_path` of Linux, the
  // longest path that fits has 107 bytes.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

Result<std::unique_ptr<ReopenChannel>> ReopenChannel::listen(const std::filesystem::path& socket,
                                                             Handlers handlers) {
  sockaddr_un address{};
  if (!addressOf(socket, address)) return Error{"ReopenChannel", ENAMETOOLONG, "the socket path is too long"};
  std::unique_ptr<ReopenChannel> channel(new ReopenChannel());
  channel->fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!channel->fd_) return Error{"ReopenChannel", errno, std::strerror(errno)};
  ::unlink(socket.c_str());  // left by an instance that ended without removing it
  // The socket file gets its mode at bind, so the mask is narrowed just for that call and then
  // restored. The mask belongs to the whole process, so files other threads create in between get
  // it too.
  const mode_t before = ::umask(0077);
  const int bound = ::bind(channel->fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(before);
  if (bound != 0 || ::listen(channel->fd_.get(), 4) != 0) {
    return Error{"ReopenChannel", errno, std::string("can't listen at ") + socket.string() + ": " + std::strerror(errno)};
  }
  // Set only once listening has succeeded, so the destructor of a channel that failed earlier has
  // no path to unlink.
  channel->path_ = socket;
  channel->handlers_ = std::move(handlers);
  ReopenChannel* raw = channel.get();
  // The raw pointer stays good when the `unique_ptr` is moved, since the object itself does not
  // move; the destructor cancels the source before the members go away.
  channel->source_ = RunLoop::main().addReadSource(channel->fd_.get(), [raw] { raw->accept(); });
  return channel;
}

ReopenChannel::~ReopenChannel() {
  source_.cancel();
  if (!path_.empty()) ::unlink(path_.c_str());
}

// Each connection is one request; what it says beyond the first line is ignored.
void ReopenChannel::accept() {
  for (;;) {
    // The listening socket does not block, so an empty queue ends the loop. The accepted socket
    // does block, because the flag is not inherited on Linux, and that is what gives the receive
    // timeout its effect.
    UniqueFd client(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return;
    // A sender writes its line before we accept, or soon after; a silent one is dropped.
    timeval wait{1, 0};
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char line[16] = {};
    const ssize_t n = ::recv(client.get(), line, sizeof line - 1, 0);
    if (n <= 0) continue;
    const std::string_view said(line, static_cast<std::size_t>(n));
    // The line break is part of the match: "reopen\n" and "reopen\nmore" both call `onReopen`,
    // while "reopen" alone matches nothing. An unknown request gives an empty function, which is
    // skipped like an unset handler.
    const auto& handler = said.starts_with(kReopen)   ? handlers_.onReopen
                          : said.starts_with(kToggle) ? handlers_.onToggle
                                                      : std::function<void()>();
    if (handler) handler();
  }
}

bool ReopenChannel::send(const std::filesystem::path& socket, Request request) {
  sockaddr_un address{};
  if (!addressOf(socket, address)) return false;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  // Fails when there is no socket file or nobody listens on it. A true result from `send` means
  // the line was written, not that a handler has run.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  return writeAll(fd.get(), request == Request::toggle ? kToggle : kReopen);
}

}  // namespace tavrin::platform
