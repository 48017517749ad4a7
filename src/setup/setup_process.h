// SetupProcess: the real setup-tool runner. Each run is a child in a process
// group of its own, with the null device as standard input, standard output
// and standard error on two pipes, and exactly the given environment. Two
// readers and a waiter run on the global queue; lines (cut at 1 MiB when no
// line feed comes, invalid UTF-8 replaced) and then the status are posted to
// the main queue. The status is the exit code, or 128 + the signal number for
// a child ended by a signal, so only a real exit means 2 or 127.
//
// The run ends when the tool has exited: a child it left behind that keeps
// the pipes open gets `Timings::lastLines` for the tool's last lines, then the
// pipes are no longer read (the child itself is left alone).
//
// `cancel()` sends SIGTERM to the child's whole group, SIGKILL after
// `Timings::grace`, and when something outside the group still holds the
// pipes after `Timings::drain` more, stops reading them: `finished` always
// arrives within grace + drain (plus scheduling) of a cancel. Destroying the
// runner drops its callbacks (nothing is delivered afterwards) without
// stopping the child. Main thread only, except the work items it starts.
#pragma once

#include <memory>

#include "setup/setup_process_runner.h"

namespace tavrin {

class SetupProcess final : public SetupProcessRunner {
 public:
  struct Timings {
    double grace = 3.0;  // SIGTERM → SIGKILL
    double drain = 2.0;  // SIGKILL → stop reading pipes held outside the group
    double lastLines = 2.0;  // the tool's exit → stop reading pipes a leftover child holds
  };
  static constexpr std::size_t lineLimit = 1024 * 1024;

  SetupProcess();
  explicit SetupProcess(Timings timings);
  ~SetupProcess() override;
  SetupProcess(const SetupProcess&) = delete;
  SetupProcess& operator=(const SetupProcess&) = delete;

  bool run(const std::string& executable, const std::vector<std::string>& arguments,
           const std::map<std::string, std::string>& environment, const std::string& directory, LineHandler line,
           FinishedHandler finished) override;
  void cancel() override;

  // A child is running (its completion not yet delivered).
  bool busy() const { return current_ != nullptr; }
  // Every live runner of the process: quitting cancels them all and waits,
  // at most `bound` seconds, turning the main loop, until none is busy.
  static void cancelAll();
  static bool anyBusy();
  static bool cancelAllAndWait(double bound);
  // The status a wait status stands for: exit code, or 128 + signal.
  static std::int32_t statusFor(int waitStatus);

  struct Run;

 private:
  struct Owner {
    SetupProcess* runner;
  };

  Timings timings_;
  std::shared_ptr<Run> current_;
  // Shared with every run: null once the runner is gone (main thread).
  std::shared_ptr<Owner> owner_;
};

}  // namespace tavrin
