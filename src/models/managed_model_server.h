// ManagedModelServer: the local language-model server the application runs
// itself when the engine document marks it managed. The runtime is started
// only when it is a regular executable owned by this user (or root) that
// neither group nor others can write; it gets the application's environment
// with "OLLAMA_HOST" bound to 127.0.0.1 and the configured port, and leads its
// own process group. Its exit is reaped through the run loop; a stop sends
// SIGTERM to the group and SIGKILL after a grace; at quit the stop waits for
// it (bounded), and so does the destructor of an owner that never stopped it.
// Main thread only; owns the child for its lifetime.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/diagnostics_log.h"
#include "models/gemma_config.h"
#include "platform/process.h"
#include "platform/run_loop.h"

namespace tavrin {

class ManagedModelServer {
 public:
  static constexpr double stopGraceSeconds = 2.0;

  ManagedModelServer(DiagnosticsLog& log, std::map<std::string, std::string> environment);
  ~ManagedModelServer();
  ManagedModelServer(const ManagedModelServer&) = delete;
  ManagedModelServer& operator=(const ManagedModelServer&) = delete;

  // Starts the server for `settings` unless one runs; absent settings: nothing.
  void start(const std::optional<ManagedServerSettings>& settings);
  // SIGTERM to the group now, SIGKILL after the grace; the run loop reaps it.
  void stop();
  // As `stop`, waiting (at most the grace, then SIGKILL) until it is reaped.
  void stopAndWait();

  bool running() const;
  std::optional<pid_t> pid() const;

  // Why a runtime may not be run; none when it may.
  static std::optional<std::string> runtimeRefusal(const std::string& runtime);

 private:
  void killLater(std::shared_ptr<platform::Process> process);
  // SIGTERM to the group, SIGKILL after the grace; returns once the server is reaped.
  static void endGroup(platform::Process& process);

  DiagnosticsLog& log_;
  std::map<std::string, std::string> environment_;
  std::shared_ptr<platform::Process> server_;
  platform::SourceHandle exitWatch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
