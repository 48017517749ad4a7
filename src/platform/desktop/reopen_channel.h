// ReopenChannel: how a second start of the application reaches the running
// one. The running instance listens on a Unix socket (in the instance lock's
// folder, so only the lock's holder makes it); a later start connects, sends
// one line and exits. "reopen" plays a reopen, as clicking the application
// again does; "toggle" is the dictation shortcut pressed from a command (a
// desktop's own key binding runs it where our key events do not arrive).
// The socket is only readable by its owner.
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

  enum class Request { reopen, toggle };
  struct Handlers {
    std::function<void()> onReopen;
    std::function<void()> onToggle;
  };

  // Listens at `socket` (a stale file there is replaced: the caller holds the
  // instance lock); the request's handler runs on the main loop for each one.
  static Result<std::unique_ptr<ReopenChannel>> listen(const std::filesystem::path& socket, Handlers handlers);
  // Sends `request` to the instance listening at `socket`; false when none answers.
  static bool send(const std::filesystem::path& socket, Request request = Request::reopen);

  ~ReopenChannel();
  ReopenChannel(const ReopenChannel&) = delete;
  ReopenChannel& operator=(const ReopenChannel&) = delete;

 private:
  ReopenChannel() = default;
  void accept();

  std::filesystem::path path_;
  UniqueFd fd_;
  Handlers handlers_;
  SourceHandle source_;
};

}  // namespace tavrin::platform
