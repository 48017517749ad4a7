/*
 * Runs a local model server as a child process in its own group and ends it with its owner.
 * `start` vets the runtime path, launches the server and watches for its exit on the run loop.
 * Both stop methods first move the process out of `server_`, so a repeated stop does nothing;
 * `stop` leaves the kill to a timer, while `stopAndWait` and the destructor block until the server
 * is reaped.
 */
#include "models/managed_model_server.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin {

ManagedModelServer::ManagedModelServer(DiagnosticsLog& log, std::map<std::string, std::string> environment)
    : log_(log), environment_(std::move(environment)) {}

ManagedModelServer::~ManagedModelServer() {
  *alive_ = false;
  // Cancelled first because `endGroup` waits for the process itself.
  exitWatch_.cancel();
  // An owner torn down without the quit's stop (a failed start, a test's end) takes its server along.
  if (server_) endGroup(*server_);
}

void ManagedModelServer::endGroup(platform::Process& process) {
  if (process.isRunning()) {
    process.signalGroup(SIGTERM);
    // A server that exits within the 2 seconds is already reaped here and skips the SIGKILL
    // branch.
    if (!process.waitFor(stopGraceSeconds)) {
      process.signalGroup(SIGKILL);
      process.wait();
    }
  }
  // The group's other members get the same end.
  if (platform::processGroupExists(process.pid())) platform::signalProcessGroup(process.pid(), SIGKILL);
}

std::optional<std::string> ManagedModelServer::runtimeRefusal(const std::string& runtime) {
  if (runtime.empty() || runtime.front() != '/') return "not an absolute path";
  struct stat info {};
  // `lstat` doesn't follow links, so a symbolic link is refused as "not a regular file" even when
  // its target would pass.
  if (::lstat(runtime.c_str(), &info) != 0) return std::string("missing: ") + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_uid != ::getuid() && info.st_uid != 0) return "owned by another user";
  // Mode 0755 passes; 0775 is refused for its group write bit.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by others";
  if (::access(runtime.c_str(), X_OK) != 0) return "not executable";
  return std::nullopt;
}

bool ManagedModelServer::running() const { return server_ && server_->isRunning(); }

std::optional<pid_t> ManagedModelServer::pid() const {
  if (!running()) return std::nullopt;
  return server_->pid();
}

void ManagedModelServer::start(const std::optional<ManagedServerSettings>& settings) {
  // A server that has exited may still sit in `server_`; it counts as not running and is replaced
  // below.
  if (running()) return;
  if (!settings) return;
  if (const auto refusal = runtimeRefusal(settings->runtime)) {
    log_.log(DiagnosticLevel::debug, "ai", "runtime-refused", {{"reason", DiagnosticValue::s(*refusal)}});
    return;
  }
  platform::ProcessSpec spec;
  spec.executable = settings->runtime;
  spec.arguments = {"serve"};
  spec.environment = environment_;
  // Assigned after the copy, so it overrides a value inherited from the application's environment.
  spec.environment["OLLAMA_HOST"] = "127.0.0.1:" + std::to_string(settings->port);
  // Nothing of ours is read by the server: stdin is the null device too.
  spec.standardInput = platform::Stdio::null();
  spec.standardOutput = platform::Stdio::null();
  spec.standardError = platform::Stdio::null();
  // The stop paths signal the whole group, which reaches the server's own children without
  // touching the application.
  spec.newProcessGroup = true;
  std::shared_ptr<platform::Process> process;
  try {
    process = platform::Process::launch(spec);
  } catch (const std::exception& error) {
    log_.log(DiagnosticLevel::warn, "ai", "start-failed",
             {{"error", DiagnosticValue::s(DiagnosticsLog::redact(error.what()))}});
    return;
  }
  server_ = process;
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<platform::Process> weak = process;
  exitWatch_.cancel();
  // The callback holds the process weakly, so the watch doesn't keep it alive. Reaping comes
  // before the owner check because it needs only the process.
  exitWatch_ = platform::RunLoop::main().addProcessExitSource(process->pid(), [this, alive, weak] {
    const auto live = alive.lock();
    const auto exited = weak.lock();
    if (exited) exited->tryWait();  // reaped here, on the main thread
    if (!live || !*live) return;
    exitWatch_.cancel();
  });
  log_.log(DiagnosticLevel::info, "ai", "start",
           {{"port", DiagnosticValue::i(settings->port)}, {"pid", DiagnosticValue::i(process->pid())}});
}

void ManagedModelServer::killLater(std::shared_ptr<platform::Process> process) {
  // The process object stays alive until the kill ran, so its pid is never reused under us.
  platform::RunLoop::main().asyncAfter(stopGraceSeconds, [process] {
    if (process->isRunning()) process->signalGroup(SIGKILL);
    process->tryWait();
  });
}

void ManagedModelServer::stop() {
  if (!server_) return;
  auto process = std::move(server_);
  server_.reset();
  // The exit watch stays in place here, so a server that ends during the grace is reaped when it
  // exits.
  if (process->isRunning()) {
    process->signalGroup(SIGTERM);
    killLater(process);
  }
  log_.log(DiagnosticLevel::info, "ai", "stop", {});
}

void ManagedModelServer::stopAndWait() {
  if (!server_) return;
  auto process = std::move(server_);
  server_.reset();
  exitWatch_.cancel();
  endGroup(*process);
  log_.log(DiagnosticLevel::info, "ai", "stop", {});
}

}  // namespace tavrin
