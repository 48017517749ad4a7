// Reads a pipe (a child's output) on a thread of its own and hands each chunk,
// then the end of the stream, to a queue (the main queue by default).
//
// Rules:
// - Chunks arrive in order, each with whatever bytes were available (never empty);
//   `onEnd` follows the last chunk once, at end of file or on a read error.
// - After `cancel()` returns, no handler runs any more, provided cancel is called
//   on the thread or queue that runs the handlers (as owners do); chunks already
//   posted are dropped there.
// - The reader owns the descriptor and closes it once its thread is done.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/dispatch.h"
#include "platform/process.h"

namespace tavrin::platform {

class PipeReader {
 public:
  using ChunkHandler = std::function<void(std::string chunk)>;
  using EndHandler = std::function<void()>;

  PipeReader(UniqueFd fd, ChunkHandler onChunk, EndHandler onEnd = {},
             DispatchQueue& deliverOn = mainQueue());
  // Cancels and joins the reading thread.
  ~PipeReader();
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  void cancel();
  bool isCancelled() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace tavrin::platform
