// ReopenChannel: how a second start of the application reaches the running
// one. The running instance listens on a Unix socket (in the instance lock's
// folder, so only the lock's holder makes it); a later start connects, sends
// one line and exits, and the running instance plays a reopen, as clicking
// the application again does. The socket is only readable by its owner.
// Main thread only: connections are served on the main run loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/process.h"
#include "platform/result.h"
#include "platform/run_loop.h"

namespace tavrin::platform {

class ReopenChannel {
 public:
  static constexpr const char* kSocketName = "reopen.socket";

  // Listens at `socket` (a stale file there is replaced: the caller holds the
  // instance lock); `onReopen` runs on the main loop for each request.
  static Result<std::unique_ptr<ReopenChannel>> listen(const std::filesystem::path& socket,
                                                       std::function<void()> onReopen);
  // Asks the instance listening at `socket` to reopen; false when none answers.
  static bool send(const std::filesystem::path& socket);

  ~ReopenChannel();
  ReopenChannel(const ReopenChannel&) = delete;
  ReopenChannel& operator=(const ReopenChannel&) = delete;

 private:
  ReopenChannel() = default;
  void accept();

  std::filesystem::path path_;
  UniqueFd fd_;
  std::function<void()> onReopen_;
  SourceHandle source_;
};

}  // namespace tavrin::platform
