// The writing end of the worker's standard input. Writes never block the
// caller and never raise SIGPIPE: the descriptor is non-blocking, SIGPIPE is
// ignored process-wide, bytes that do not fit into the pipe wait in a pending
// buffer that a thread of this object drains as the worker reads. Lines are
// never interleaved: a write after a queued one queues behind it. A worker that
// stops reading cannot grow the buffer without bound: past `pendingLimit` a
// write is refused.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/process.h"

namespace tavrin {

class WorkerInputPipe {
 public:
  static constexpr std::size_t pendingLimit = 64u << 20;

  explicit WorkerInputPipe(platform::UniqueFd fd);
  ~WorkerInputPipe();
  WorkerInputPipe(const WorkerInputPipe&) = delete;
  WorkerInputPipe& operator=(const WorkerInputPipe&) = delete;

  // Writes or queues all bytes. False when closed, when the worker's end is
  // gone (EPIPE) or the queue is full; nothing of the bytes is sent then.
  bool write(std::string_view bytes);
  // Drops what is queued, stops the draining thread and closes the descriptor.
  void close();

  bool isOpen() const;
  std::size_t pendingBytes() const;

 private:
  // Writes from `pending_` while the pipe takes bytes; false on a hard error.
  bool flushLocked();
  void drainLoop();
  void startDrainLocked();

  mutable std::mutex mutex_;
  platform::UniqueFd fd_;
  platform::UniqueFd wake_;
  std::string pending_;
  std::size_t pendingOffset_ = 0;
  bool closed_ = false;
  bool broken_ = false;
  bool draining_ = false;
  std::thread drainer_;
};

}  // namespace tavrin
