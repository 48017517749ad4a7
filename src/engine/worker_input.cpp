/*
 * Queues lines for the worker and sends them without blocking the caller. write() tries the pipe
 * directly when nothing is queued; what does not fit is left to one drainer thread that waits in
 * poll and flushes as room appears. mutex_ guards the buffer, offset and flags, and the methods
 * ending in Locked expect it to be held. close() wakes and joins the drainer before the descriptor
 * goes.
 */
#include "engine/worker_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tavrin {

WorkerInputPipe::WorkerInputPipe(platform::UniqueFd fd) : fd_(std::move(fd)) {
  platform::ignoreSigpipe();
  if (fd_) ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

WorkerInputPipe::~WorkerInputPipe() { close(); }

bool WorkerInputPipe::isOpen() const {
  std::lock_guard lock(mutex_);
  return !closed_ && !broken_ && fd_.valid();
}

std::size_t WorkerInputPipe::pendingBytes() const {
  std::lock_guard lock(mutex_);
  return pending_.size() - pendingOffset_;
}

bool WorkerInputPipe::write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (closed_ || broken_ || !fd_) return false;
  const std::size_t queued = pending_.size() - pendingOffset_;
  // Only unsent bytes count: with 60 MiB waiting, a 5 MiB line is refused and a 4 MiB line still
  // fits.
  if (queued + bytes.size() > pendingLimit) return false;
  if (queued == 0) {
    pending_.clear();
    pendingOffset_ = 0;
  }
  pending_.append(bytes);
  if (queued > 0) return true;  // the drainer sends it in order
  if (!flushLocked()) {
    // Nothing of a refused line stays queued.
    pending_.clear();
    pendingOffset_ = 0;
    return false;
  }
  if (pendingOffset_ < pending_.size()) startDrainLocked();
  return true;
}

bool WorkerInputPipe::flushLocked() {
  while (pendingOffset_ < pending_.size()) {
    const ssize_t n = ::write(fd_.get(), pending_.data() + pendingOffset_, pending_.size() - pendingOffset_);
    if (n > 0) {
      pendingOffset_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full pipe is not a failure: the rest stays queued and the caller sees true.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    broken_ = true;
    return false;
  }
  pending_.clear();
  pendingOffset_ = 0;
  return true;
}

void WorkerInputPipe::startDrainLocked() {
  if (draining_) return;
  // Joining under the lock cannot deadlock: the old thread clears draining_ as its last locked
  // step and does not take the mutex again.
  if (drainer_.joinable()) drainer_.join();  // a finished drainer from before
  draining_ = true;
  drainer_ = std::thread([this] { drainLoop(); });
}

void WorkerInputPipe::drainLoop() {
  for (;;) {
    int fd = -1;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || broken_ || pendingOffset_ >= pending_.size()) {
        draining_ = false;
        return;
      }
      fd = fd_.get();
    }
    // poll runs without the lock so that writers are not held up. The copied descriptor stays
    // valid because close() joins this thread before the reset, and wake_ ends the wait, which has
    // no timeout.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      std::lock_guard lock(mutex_);
      draining_ = false;
      return;
    }
    std::lock_guard lock(mutex_);
    if (closed_ || (fds[1].revents & POLLIN) != 0) {
      draining_ = false;
      return;
    }
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) broken_ = true;
    if (!broken_) flushLocked();
    if (broken_) {
      pending_.clear();
      pendingOffset_ = 0;
    }
  }
}

void WorkerInputPipe::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    pending_.clear();
    pendingOffset_ = 0;
    if (wake_) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
    }
  }
  // Joined outside the lock, since the drainer needs it to notice closed_ and leave.
  if (drainer_.joinable() && drainer_.get_id() != std::this_thread::get_id()) drainer_.join();
  std::lock_guard lock(mutex_);
  fd_.reset();
}

}  // namespace tavrin
