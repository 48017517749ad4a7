// Child processes without a shell.
//
// Rules:
// - The executable is an absolute path run as given (no PATH search, no shell);
//   arguments are passed as they are.
// - The child's environment is exactly `ProcessSpec::environment`; nothing of the
//   parent's leaks in.
// - Only the three standard streams reach the child: every other descriptor is
//   closed in it. Signal dispositions and the signal mask are reset to defaults,
//   so a parent that ignores SIGPIPE does not pass that on.
// - The exit is reaped by this object only (`tryWait`, `wait`, `waitFor`, or the
//   exit observers). A reaped pid is never signalled again, since the system may
//   reuse it; group signals stay allowed while the group exists.
// - Dropping the last reference never kills the child; one still running is
//   reaped in the background when it ends. Owners stop what they started.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guarded.h"
#include "platform/run_loop.h"

namespace tavrin::platform {

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  enum class Reason { exited, signaled, unknown };
  Reason reason = Reason::unknown;
  int code = 0;  // exit code (exited) or signal number (signaled)

  static ExitStatus fromWaitStatus(int waitStatus);
  bool exited() const { return reason == Reason::exited; }
  bool signaled() const { return reason == Reason::signaled; }
  int exitCode() const { return exited() ? code : -1; }
  int signal() const { return signaled() ? code : 0; }
  bool success() const { return exited() && code == 0; }
  // "exit 3", "signal 15 (SIGTERM)", "unknown".
  std::string describe() const;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// What one standard stream of the child is connected to.
struct Stdio {
  enum class Kind { inherit, null, pipe, fd };
  Kind kind = Kind::inherit;
  int fd = -1;  // Kind::fd: the parent's descriptor, duplicated into the child (not taken)

  static Stdio inherit() { return {Kind::inherit, -1}; }
  static Stdio null() { return {Kind::null, -1}; }
  static Stdio pipe() { return {Kind::pipe, -1}; }
  static Stdio fromFd(int fd) { return {Kind::fd, fd}; }
};

struct ProcessSpec {
  std::string executable;               // absolute path
  std::vector<std::string> arguments;   // argv[1...]
  std::optional<std::string> argv0;     // defaults to the executable
  std::map<std::string, std::string> environment;  // the child's whole environment
  std::filesystem::path workingDirectory;          // empty: the parent's
  Stdio standardInput = Stdio::inherit();
  Stdio standardOutput = Stdio::inherit();
  Stdio standardError = Stdio::inherit();
  bool newProcessGroup = false;  // the child leads a new group (its pgid is its pid)
};

// A launch that failed; `code()` is the errno value (0 for a bad spec).
class ProcessError : public std::runtime_error {
 public:
  ProcessError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class Process : public std::enable_shared_from_this<Process> {
 public:
  // Starts the child; throws ProcessError when the ProcessSpec is invalid or the start
  // fails (missing executable, unusable working folder, ...).
  static std::shared_ptr<Process> launch(const ProcessSpec& spec);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Seconds since boot when the child was started.
  double launchUptime() const { return launchUptime_; }

  // Our ends of the pipes (-1 when the stream is not a pipe or was closed/taken).
  int stdinFd() const { return stdin_.get(); }
  int stdoutFd() const { return stdout_.get(); }
  int stderrFd() const { return stderr_.get(); }
  UniqueFd takeStdin() { return std::move(stdin_); }
  UniqueFd takeStdout() { return std::move(stdout_); }
  UniqueFd takeStderr() { return std::move(stderr_); }
  void closeStdin() { stdin_.reset(); }
  void closeStdout() { stdout_.reset(); }
  void closeStderr() { stderr_.reset(); }

  // True until the child's exit has been seen (reaping it when it has ended).
  bool isRunning();
  // Signals the child alone; false once it was reaped or when kill fails.
  bool sendSignal(int sig);
  bool terminate();  // SIGTERM to the child alone
  // Signals the process group the child leads (-pid).
  bool signalGroup(int sig) const;
  // The child's current process-group id; -1 once it is gone.
  pid_t processGroupId() const;

  // The exit status once reaped, without waiting.
  std::optional<ExitStatus> exitStatus() const;
  // Non-blocking reap.
  std::optional<ExitStatus> tryWait();
  // Blocks until the child has exited and returns how.
  ExitStatus wait();
  // As wait, giving up once `timeoutSeconds` have passed on `clock`. On a
  // manual clock the time runs out only when a test advances it (the child's
  // exit still ends the wait at once), so long waits pass without sleeping.
  std::optional<ExitStatus> waitFor(double timeoutSeconds, Clock& clock = Clock::system());

  // Calls `onExit` on the loop's thread once the child has exited (and is reaped).
  // The observer keeps the process object alive until then.
  SourceHandle observeExit(RunLoop& loop, std::function<void(const ExitStatus&)> onExit);
  // Calls `onExit` on a background thread once the child has exited.
  void observeExitInBackground(std::function<void(const ExitStatus&)> onExit);

 private:
  Process() = default;
  // Reaps the child into `status`, which the caller holds locked.
  std::optional<ExitStatus> reap(std::optional<ExitStatus>& status, int options) const;

  pid_t pid_ = -1;
  double launchUptime_ = 0;
  UniqueFd pidfd_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  Guarded<std::optional<ExitStatus>> status_;
};

// Whether any live process of the group is left. Zombies count as gone: an
// orphaned member that its new parent never reaps holds nothing any more.
bool processGroupExists(pid_t pgid);
// Signals a whole process group; false when none of it could be signalled.
bool signalProcessGroup(pid_t pgid, int sig);

// Makes writes to a closed pipe fail with EPIPE instead of killing the process.
// Process-wide and idempotent; children still start with default signals.
void ignoreSigpipe();
// Writes every byte (retrying interrupted and partial writes, waiting on a
// non-blocking descriptor). False on failure, with errno in `error` when given.
bool writeAll(int fd, std::string_view data, int* error = nullptr);
// One read of up to `maxBytes`, appended to `out`: bytes read, 0 at end of file,
// -1 on error (errno set; EAGAIN on an empty non-blocking descriptor).
long readSome(int fd, std::string& out, std::size_t maxBytes = 65536);

}  // namespace tavrin::platform
