/*
 * Moves a descriptor's bytes from a dedicated thread to handlers on a dispatch queue. The thread
 * sleeps in poll on both the data and an eventfd, so cancelling can end a wait that has no
 * timeout. The thread and the posted blocks share ownership of the state, so a block still queued
 * when the reader is destroyed finds its flag and handlers alive.
 */
#include "platform/process_pipe_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tavrin::platform {

struct PipeReader::Shared {
  std::atomic<bool> cancelled{false};
  UniqueFd fd;
  UniqueFd wake;  // eventfd that ends the reading thread
  ChunkHandler onChunk;
  EndHandler onEnd;
  DispatchQueue* queue = nullptr;
};

namespace {

// Reads until end of file, error or cancellation.
void readLoop(const std::shared_ptr<PipeReader::Shared>& shared) {
  for (;;) {
    pollfd fds[2] = {{shared->fd.get(), POLLIN, 0}, {shared->wake.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Tested before the data: bytes ready at the same moment stay unread, and returning skips the
    // `onEnd` post below.
    if (shared->cancelled || fds[1].revents) return;
    if (!fds[0].revents) continue;
    std::string chunk;
    long n = readSome(shared->fd.get(), chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    shared->queue->async([shared, chunk = std::move(chunk)]() mutable {
      if (!shared->cancelled && shared->onChunk) shared->onChunk(std::move(chunk));
    });
  }
  shared->queue->async([shared] {
    if (!shared->cancelled && shared->onEnd) shared->onEnd();
  });
}

}  // namespace

PipeReader::PipeReader(UniqueFd fd, ChunkHandler onChunk, EndHandler onEnd, DispatchQueue& deliverOn)
    : shared_(std::make_shared<Shared>()) {
  shared_->fd = std::move(fd);
  shared_->wake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  shared_->onChunk = std::move(onChunk);
  shared_->onEnd = std::move(onEnd);
  shared_->queue = &deliverOn;
  thread_ = std::thread([shared = shared_] {
    readLoop(shared);
    // Closed only after the loop, so the descriptor number cannot be reused while poll or read
    // still works on it.
    shared->fd.reset();
  });
}

PipeReader::~PipeReader() {
  cancel();
  if (thread_.joinable()) thread_.join();
}

void PipeReader::cancel() {
  if (shared_->cancelled.exchange(true)) return;
  std::uint64_t one = 1;
  ssize_t n = write(shared_->wake.get(), &one, sizeof one);
  (void)n;
}

bool PipeReader::isCancelled() const { return shared_->cancelled; }

}  // namespace tavrin::platform
