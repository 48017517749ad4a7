#include "engine/worker_reclaim.h"

#include <algorithm>
#include <csignal>

namespace tavrin {

bool reclaimOwnedWorker(const std::shared_ptr<platform::Process>& process, std::optional<pid_t> verifiedGroup,
                        const ReclaimOptions& options) {
  if (!process) return true;
  platform::Clock& clock = options.clock ? *options.clock : platform::Clock::system();
  const pid_t pid = process->pid();
  const bool ownGroup = (verifiedGroup && *verifiedGroup == pid) || process->processGroupId() == pid;
  auto groupAlive = [&] { return ownGroup && platform::processGroupExists(pid); };
  auto allowed = [&](int signal) { return !options.maySignal || options.maySignal(signal); };
  auto signalGroup = [&](int signal) {
    if (allowed(signal)) platform::signalProcessGroup(pid, signal);
  };
  auto signalProcess = [&](int signal) {
    if (allowed(signal)) process->sendSignal(signal);
  };
  auto pollGroupUntil = [&](double end) {
    while (groupAlive() && clock.now() < end) clock.sleepUntil(std::min(end, clock.now() + options.poll));
  };

  // The grace counts from before the signal: whoever saw the signal arrive
  // cannot move the deadline by moving the clock.
  const double deadline = clock.now() + options.termGrace;
  if (ownGroup) {
    signalGroup(SIGTERM);
  } else if (process->isRunning()) {
    signalProcess(SIGTERM);
  }

  // The process first (its exit ends the wait at once), then what is left of its group.
  process->waitFor(deadline - clock.now(), clock);
  if (!process->isRunning()) pollGroupUntil(deadline);

  if (groupAlive()) signalGroup(SIGKILL);
  if (process->isRunning()) signalProcess(SIGKILL);
  // Bounded: a process stuck in the kernel must not hang the stop for ever.
  const bool exited = process->waitFor(options.killWait, clock).has_value();

  pollGroupUntil(clock.now() + options.groupLinger);

  if (!exited) return false;
  return !groupAlive();
}

}  // namespace tavrin
