/*
 * Starts child processes with posix_spawn, tracks how they end, and offers helpers for process
 * groups and descriptor I/O. `launch` checks the spec, plans the three standard streams, spawns,
 * and gives the parent's pipe ends to a shared `Process`. Its waiting and polling calls lead to
 * `reap`, which records the exit status once under the lock of `status_`. Until that happens the
 * kernel keeps the pid reserved, so signalling under the same lock reaches the right child.
 */
#include "platform/process.h"
#include "platform/pidfd.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/dispatch.h"

namespace tavrin::platform {
namespace {

std::string errnoText(int code) {
  char buf[256];
  // The text may lie in `buf` or in static storage; it is copied into the returned string before
  // `buf` goes away.
  return strerror_r(code, buf, sizeof buf);  // GNU variant returns the text
}

// Code 0 marks a problem found by our own checks, with no system error text to add.
[[noreturn]] void fail(const std::string& what, int code) {
  throw ProcessError(code ? what + ": " + errnoText(code) : what, code);
}

bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// A NUL would silently cut the C string handed to the kernel. A key holding "=" would shift the
// split: "A=B" with value "C" becomes "A=B=C", which the child reads as A with value "B=C".
void checkSpec(const ProcessSpec& spec) {
  if (spec.executable.empty() || spec.executable.front() != '/') {
    fail("Executable path must be absolute: " + spec.executable, 0);
  }
  if (hasNul(spec.executable) || (spec.argv0 && hasNul(*spec.argv0))) fail("Executable path holds a NUL", 0);
  for (const auto& arg : spec.arguments) {
    if (hasNul(arg)) fail("Argument holds a NUL", 0);
  }
  for (const auto& [key, value] : spec.environment) {
    if (key.empty() || key.find('=') != std::string::npos || hasNul(key) || hasNul(value)) {
      fail("Invalid environment variable name: " + key, 0);
    }
  }
  for (const Stdio* s : {&spec.standardInput, &spec.standardOutput, &spec.standardError}) {
    if (s->kind == Stdio::Kind::fd && s->fd < 0) fail("Invalid descriptor for a standard stream", EBADF);
  }
}

// A close-on-exec copy at 3 or above, so that the dup2 calls in the child never
// collide with each other or with a target that is already that number.
UniqueFd highCopy(int fd) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) fail("Cannot duplicate a descriptor for the child", errno);
  return UniqueFd(copy);
}

// Owns the action list so that it is freed when `fail` throws midway through a launch. The list is
// passed on by pointer and must not be copied.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// One standard stream: the child's end (closed in the parent after the spawn)
// and our end (kept by the Process).
struct StreamPlan {
  UniqueFd childEnd;
  UniqueFd ourEnd;
};

// Adds the child's side of one stream to `actions` and returns the descriptors behind it. The plan
// must outlive the spawn, since the dup2 action names `childEnd` by number. An inherited stream
// needs no action and gives an empty plan.
StreamPlan planStream(const Stdio& stdio, int target, posix_spawn_file_actions_t* actions) {
  StreamPlan plan;
  int rc = 0;
  switch (stdio.kind) {
    case Stdio::Kind::inherit:
      return plan;
    case Stdio::Kind::null:
      rc = posix_spawn_file_actions_addopen(actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
      break;
    case Stdio::Kind::pipe: {
      int fds[2];
      // O_CLOEXEC keeps both ends out of other programs started at the same time from another
      // thread. A stray copy of a write end would keep the reader from ever seeing end of file.
      if (pipe2(fds, O_CLOEXEC) != 0) fail("Cannot create a pipe", errno);
      UniqueFd readEnd(fds[0]);
      UniqueFd writeEnd(fds[1]);
      // Target 0 is the child's input, so the child takes the read end and we keep the write end;
      // for 1 and 2 it is the other way round.
      bool childReads = target == 0;
      plan.childEnd = highCopy(childReads ? readEnd.get() : writeEnd.get());
      plan.ourEnd = childReads ? std::move(writeEnd) : std::move(readEnd);
      rc = posix_spawn_file_actions_adddup2(actions, plan.childEnd.get(), target);
      break;
    }
    case Stdio::Kind::fd:
      plan.childEnd = highCopy(stdio.fd);
      rc = posix_spawn_file_actions_adddup2(actions, plan.childEnd.get(), target);
      break;
  }
  if (rc != 0) fail("Cannot prepare a standard stream", rc);
  return plan;
}

// The result points into `strings`, which must stay alive and unchanged until the spawn returns.
// The closing null ends the list, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    default: return nullptr;
  }
}

}  // namespace

// ---- ExitStatus ----

ExitStatus ExitStatus::fromWaitStatus(int waitStatus) {
  // The exit code is only the low 8 bits of what the child passed to exit: 259 arrives as 3.
  if (WIFEXITED(waitStatus)) return {Reason::exited, WEXITSTATUS(waitStatus)};
  if (WIFSIGNALED(waitStatus)) return {Reason::signaled, WTERMSIG(waitStatus)};
  return {Reason::unknown, 0};
}

std::string ExitStatus::describe() const {
  switch (reason) {
    case Reason::exited:
      return "exit " + std::to_string(code);
    case Reason::signaled: {
      // SIGTERM gives "signal 15 (SIGTERM)"; a signal without an entry in `signalName` gives the
      // number alone.
      std::string text = "signal " + std::to_string(code);
      if (const char* name = signalName(code)) text += std::string(" (") + name + ")";
      return text;
    }
    case Reason::unknown:
      break;
  }
  return "unknown";
}

// ---- UniqueFd ----

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Releasing `other` first leaves it empty, so only one object closes the descriptor. Moving onto
  // itself must change nothing.
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// The old descriptor is closed first, so `fd` must not be the one already held.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

// ---- Process ----

std::shared_ptr<Process> Process::launch(const ProcessSpec& spec) {
  checkSpec(spec);
  SpawnActions fa;
  StreamPlan in = planStream(spec.standardInput, 0, &fa.actions);
  StreamPlan out = planStream(spec.standardOutput, 1, &fa.actions);
  StreamPlan err = planStream(spec.standardError, 2, &fa.actions);
  // File actions run in the order added, so this must follow the dup2 calls, whose sources lie at
  // 3 or above. It keeps descriptors opened elsewhere without close-on-exec from reaching the
  // child.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3); rc != 0) {
    fail("Cannot prepare the child's descriptors", rc);
  }
  if (!spec.workingDirectory.empty()) {
    if (int rc = posix_spawn_file_actions_addchdir_np(&fa.actions, spec.workingDirectory.c_str()); rc != 0) {
      fail("Cannot prepare the working folder", rc);
    }
  }

  SpawnAttr sa;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the signal mask survive exec. Without this reset, a child would inherit
  // the ignored SIGPIPE that `ignoreSigpipe` sets up, along with any signals blocked in the
  // calling thread.
  posix_spawnattr_setsigdefault(&sa.attr, &all);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group numbered like the child's own pid, which is what `signalGroup`
    // relies on.
    posix_spawnattr_setpgroup(&sa.attr, 0);
  }
  posix_spawnattr_setflags(&sa.attr, flags);

  std::vector<std::string> argvStrings;
  argvStrings.push_back(spec.argv0.value_or(spec.executable));
  argvStrings.insert(argvStrings.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<std::string> envStrings;
  // The child gets exactly these variables; nothing is added from our own environment.
  for (const auto& [key, value] : spec.environment) envStrings.push_back(key + "=" + value);
  // Taken only once both lists are complete, because a growing vector moves its strings and would
  // leave these pointers dangling.
  auto argv = pointers(argvStrings);
  auto envp = pointers(envStrings);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, spec.executable.c_str(), &fa.actions, &sa.attr, argv.data(), envp.data());
  // posix_spawn returns the error number itself, so `rc` is reported rather than errno.
  if (rc != 0) {
    std::string what = "Cannot start " + spec.executable;
    if (!spec.workingDirectory.empty()) what += " in " + spec.workingDirectory.string();
    fail(what, rc);
  }

  std::shared_ptr<Process> process(new Process());
  process->pid_ = pid;
  process->launchUptime_ = uptime();
  // The child has not been reaped yet, so the pid still names it, even if it has already exited.
  // On failure this stores -1 and the waiting code falls back to the pid.
  process->pidfd_.reset(openPidfd(pid));
  process->stdin_ = std::move(in.ourEnd);
  process->stdout_ = std::move(out.ourEnd);
  process->stderr_ = std::move(err.ourEnd);
  return process;  // the child ends of the pipes close here
}

Process::~Process() {
  auto status = status_.lock();
  // Once a status is recorded the pid may belong to another process, so it must not be waited for
  // again.
  if (*status || pid_ <= 0) return;
  if (reap(*status, WNOHANG)) return;
  // Still running: reap it when it ends so it does not linger as a zombie.
  pid_t pid = pid_;
  // Destroying the object does not stop the child. The job captures only the number, because the
  // object is gone by the time it runs.
  globalQueue(QoS::background).async([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
}

// `status` is the value guarded by `status_`, and the caller holds that lock. A recorded status is
// returned without a system call. With WNOHANG, a child still running makes waitpid return 0, and
// the status stays empty.
std::optional<ExitStatus> Process::reap(std::optional<ExitStatus>& status, int options) const {
  if (status) return status;
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &raw, options);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    status = ExitStatus::fromWaitStatus(raw);
  } else if (r < 0 && errno == ECHILD) {
    status = ExitStatus{};  // reaped behind our back; how it ended is lost
  }
  return status;
}

bool Process::isRunning() { return !tryWait().has_value(); }

bool Process::sendSignal(int sig) {
  // `reap` needs this lock as well, so no other thread can free the pid between the check and the
  // kill.
  const auto status = status_.lock();  // held across the kill: the pid stays ours
  if (*status) return false;
  return kill(pid_, sig) == 0;
}

bool Process::terminate() { return sendSignal(SIGTERM); }

// Uses the child's pid as the group id, which fits a child launched with `newProcessGroup`.
bool Process::signalGroup(int sig) const { return signalProcessGroup(pid_, sig); }

pid_t Process::processGroupId() const {
  const auto status = status_.lock();
  if (*status) return -1;
  return getpgid(pid_);
}

// Reports only what was recorded and does not ask the kernel: a child that has ended but was not
// yet reaped still reads as nothing. Use `tryWait` to find out.
std::optional<ExitStatus> Process::exitStatus() const {
  return *status_.lock();
}

std::optional<ExitStatus> Process::tryWait() {
  auto status = status_.lock();
  return reap(*status, WNOHANG);
}

ExitStatus Process::wait() {
  // Wait without reaping and without the lock, so other threads can still ask and
  // signal; then reap under the lock.
  for (;;) {
    if (auto status = tryWait()) return *status;
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, so its pid stays reserved until `tryWait` collects it. If
    // it was reaped elsewhere, waitid fails with ECHILD and the next `tryWait` records an unknown
    // status, which ends the loop.
    int r = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    if (r < 0 && errno != EINTR && errno != ECHILD) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

std::optional<ExitStatus> Process::waitFor(double timeoutSeconds, Clock& clock) {
  // A negative timeout counts as 0: the child is asked about once, and the call returns without
  // sleeping.
  const double deadline = clock.now() + std::max(0.0, timeoutSeconds);
  for (;;) {
    // Asked before the deadline is checked, so an exit during the last sleep is still reported.
    if (auto status = tryWait()) return status;
    if (!(clock.now() < deadline)) return std::nullopt;
    // A pidfd turns readable when its process ends. The loop asks again after every sleep, so
    // waking early does no harm.
    if (pidfd_) {
      clock.sleepUntil(deadline, pidfd_.get());
      continue;
    }
    // Without a process descriptor only asking again tells; short naps bound the delay.
    clock.sleepUntil(std::min(deadline, clock.now() + 0.01));
  }
}

SourceHandle Process::observeExit(RunLoop& loop, std::function<void(const ExitStatus&)> onExit) {
  // The callback holds a reference to the process, so the destructor cannot run while the callback
  // is still registered.
  auto self = shared_from_this();
  auto deliver = [self, onExit = std::move(onExit)] {
    // Reported once the child has exited, so wait() returns at once.
    ExitStatus status = self->wait();
    if (onExit) onExit(status);
  };
  if (!pidfd_) {
    if (exitStatus()) {
      // Reaped already: its pid may name another process by now, so do not watch it.
      return loop.addProcessExitSource(-1, std::move(deliver));
    }
    return loop.addProcessExitSource(pid_, std::move(deliver));
  }
  // Our own pidfd stays tied to this child even after it was reaped.
  auto handle = std::make_shared<SourceHandle>();
  *handle = loop.addReadSource(pidfd_.get(), [handle, deliver = std::move(deliver)]() mutable {
    // The callback owns `handle` and the source owns the callback. Cancelling breaks that cycle
    // and makes the report happen once, since an ended child's pidfd stays readable and would fire
    // again.
    auto keep = std::move(deliver);  // cancel() below drops this callback
    handle->cancel();
    keep();
  });
  return *handle;
}

void Process::observeExitInBackground(std::function<void(const ExitStatus&)> onExit) {
  auto self = shared_from_this();
  // The job blocks in `wait()`, so it occupies a worker of the queue for as long as the child
  // runs.
  globalQueue(QoS::utility).async([self, onExit = std::move(onExit)] {
    ExitStatus status = self->wait();
    if (onExit) onExit(status);
  });
}

// ---- free functions ----

// From the text of /proc/<pid>/stat: the state letter and the process group.
bool parseStat(const std::string& text, char& state, long& pgrp) {
  auto close = text.rfind(')');  // the command name may hold blanks and parentheses
  if (close == std::string::npos) return false;
  long ppid = 0;
  // For "42 (a) b) S 1 42" the scan starts after the last parenthesis and yields state S, parent 1
  // and group 42. Fewer than three fields counts as failure.
  return std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3;
}

bool processGroupExists(pid_t pgid) {
  if (pgid <= 0) return false;
  // Signal 0 delivers nothing and only tests for the group. EPERM means that it exists but may not
  // be signalled by us.
  if (kill(-pgid, 0) != 0 && errno != EPERM) return false;
  // Members that are only zombies waiting for a parent that never reaps them
  // (an init that does not reap, say) hold nothing and count as gone.
  DIR* proc = opendir("/proc");
  // Without /proc, zombies cannot be told apart, so the answer from kill stands.
  if (!proc) return true;
  bool live = false;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string text;
    // A process may end between the listing and the read; it is simply passed over.
    if (!std::getline(in, text)) continue;
    char state = 0;
    long pgrp = 0;
    if (parseStat(text, state, pgrp) && pgrp == pgid && state != 'Z' && state != 'X') {
      live = true;
      break;
    }
  }
  closedir(proc);
  return live;
}

bool signalProcessGroup(pid_t pgid, int sig) {
  // kill reads -1 as every process we may signal and 0 as our own group, so a `pgid` of 1 or 0
  // must not get through.
  if (pgid <= 1) return false;  // never the caller's own group by accident, never everyone
  return kill(-pgid, sig) == 0;
}

// Applies to the whole process. A write to a pipe without a reader then fails with EPIPE, which
// `writeAll` reports, instead of ending the program.
void ignoreSigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

// Works on blocking and non-blocking descriptors alike and returns only when all is written or an
// error occurs. `error` may be null and is set only on failure; part of the data may have gone out
// by then.
bool writeAll(int fd, std::string_view data, int* error) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // Waits without a time limit until the descriptor can take more, so a reader that stalls
      // also stalls this call.
      poll(&p, 1, -1);
      continue;
    }
    if (error) *error = n < 0 ? errno : EIO;
    return false;
  }
  return true;
}

// Makes one read and appends what came to `out`. It returns the byte count, 0 at end of file and a
// negative value on failure, leaving `out` unchanged in the last two cases. `maxBytes` must be
// above 0, or the result looks like end of file.
long readSome(int fd, std::string& out, std::size_t maxBytes) {
  std::string buf(maxBytes, '\0');
  ssize_t n;
  do {
    n = read(fd, buf.data(), buf.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0) out.append(buf.data(), static_cast<std::size_t>(n));
  return static_cast<long>(n);
}

}  // namespace tavrin::platform
