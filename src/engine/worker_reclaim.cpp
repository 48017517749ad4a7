#include "engine/worker_reclaim.h"

#include <csignal>
#include <thread>

#include "platform/clock.h"

namespace tavrin {
namespace {

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

bool running(platform::Process& process) { return process.isRunning(); }

}  // namespace

bool reclaimOwnedWorker(const std::shared_ptr<platform::Process>& process, std::optional<pid_t> verifiedGroup,
                        const ReclaimTimings& timings) {
  if (!process) return true;
  const pid_t pid = process->pid();
  const bool ownGroup = (verifiedGroup && *verifiedGroup == pid) || process->processGroupId() == pid;
  auto groupAlive = [&] { return ownGroup && platform::processGroupExists(pid); };

  if (ownGroup) {
    platform::signalProcessGroup(pid, SIGTERM);
  } else if (running(*process)) {
    process->terminate();
  }

  const double deadline = platform::uptime() + timings.termGrace;
  while (platform::uptime() < deadline) {
    if (running(*process)) {
      pause(timings.poll);
      continue;
    }
    if (!groupAlive()) break;
    pause(timings.poll);
  }

  if (groupAlive()) platform::signalProcessGroup(pid, SIGKILL);
  if (running(*process)) process->sendSignal(SIGKILL);
  // Bounded: a process stuck in the kernel must not hang the stop for ever.
  const bool exited = process->waitFor(timings.killWait).has_value();

  const double lingerEnd = platform::uptime() + timings.groupLinger;
  while (groupAlive() && platform::uptime() < lingerEnd) pause(timings.poll);

  if (!exited) return false;
  return !groupAlive();
}

}  // namespace tavrin
