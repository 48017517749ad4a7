#include "setup/setup_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/dispatch.h"
#include "platform/process.h"
#include "platform/run_loop.h"
#include "platform/unicode.h"

namespace tavrin {

struct SetupProcess::Run {
  std::shared_ptr<platform::Process> child;
  LineHandler line;
  FinishedHandler finished;
  // Its runner goes null when the runner goes away: nothing is delivered after that.
  std::shared_ptr<SetupProcess::Owner> owner;
  bool deliver() const { return owner->runner != nullptr; }
  // Written once by cancel's last step: the readers stop waiting for the pipes.
  platform::UniqueFd stopRead;
  platform::UniqueFd stopWrite;
  std::atomic<bool> cancelling{false};
  bool ended = false;  // main thread
};

namespace {

void post(const std::shared_ptr<SetupProcess::Run>& run, std::string text) {
  platform::mainQueue().async([run, text = std::move(text)] {
    if (run->deliver() && run->line) run->line(text);
  });
}

// Takes every whole line (and over-long pieces) off the front of `buffer`.
void takeLines(const std::shared_ptr<SetupProcess::Run>& run, std::string& buffer, std::size_t& searched) {
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = buffer.find('\n', std::max(start, searched));
    if (feed == std::string::npos) break;
    post(run, platform::repairUtf8(std::string_view(buffer).substr(start, feed - start)));
    start = feed + 1;
    searched = start;
  }
  while (buffer.size() - start >= SetupProcess::lineLimit) {
    post(run, platform::repairUtf8(std::string_view(buffer).substr(start, SetupProcess::lineLimit)));
    start += SetupProcess::lineLimit;
  }
  buffer.erase(0, start);
  searched = buffer.size();
}

void readPipe(const std::shared_ptr<SetupProcess::Run>& run, platform::UniqueFd fd) {
  std::string buffer;
  std::size_t searched = 0;
  pollfd watched[2] = {{fd.get(), POLLIN, 0}, {run->stopRead.get(), POLLIN, 0}};
  while (true) {
    watched[0].revents = 0;
    watched[1].revents = 0;
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents != 0) {  // the runner gave up on this pipe: take what is there now
      for (int pass = 0; pass < 16 && ::poll(watched, 1, 0) > 0 && platform::readSome(fd.get(), buffer) > 0; ++pass) {
        takeLines(run, buffer, searched);
      }
      break;
    }
    const long got = platform::readSome(fd.get(), buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    takeLines(run, buffer, searched);
  }
  if (!buffer.empty()) post(run, platform::repairUtf8(buffer));
}

void stopReading(const SetupProcess::Run& run) {
  const char byte = 1;
  (void)!::write(run.stopWrite.get(), &byte, 1);
}

}  // namespace

namespace {

// Never destroyed: runners owned by objects torn down in exit handlers still
// leave it after the other statics are gone.
std::vector<SetupProcess*>& liveRunners() {
  static auto* runners = new std::vector<SetupProcess*>();
  return *runners;
}

}  // namespace

SetupProcess::SetupProcess() : SetupProcess(Timings{}) {}

SetupProcess::SetupProcess(Timings timings) : timings_(timings), owner_(std::make_shared<Owner>(Owner{this})) {
  liveRunners().push_back(this);
}

SetupProcess::~SetupProcess() {
  owner_->runner = nullptr;
  std::erase(liveRunners(), this);
}

void SetupProcess::cancelAll() {
  for (SetupProcess* runner : liveRunners()) runner->cancel();
}

bool SetupProcess::anyBusy() {
  for (SetupProcess* runner : liveRunners()) {
    if (runner->busy()) return true;
  }
  return false;
}

bool SetupProcess::cancelAllAndWait(double bound) {
  if (!anyBusy()) return true;
  cancelAll();
  return platform::RunLoop::main().runUntil([] { return !anyBusy(); }, bound);
}

std::int32_t SetupProcess::statusFor(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 1;
}

bool SetupProcess::run(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment, const std::string& directory,
                       LineHandler line, FinishedHandler finished) {
  platform::ProcessSpec spec;
  spec.executable = executable;
  spec.arguments = arguments;
  spec.environment = environment;
  spec.workingDirectory = directory;
  spec.standardInput = platform::Stdio::null();
  spec.standardOutput = platform::Stdio::pipe();
  spec.standardError = platform::Stdio::pipe();
  spec.newProcessGroup = true;
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) return false;
  auto run = std::make_shared<Run>();
  run->stopRead.reset(stop[0]);
  run->stopWrite.reset(stop[1]);
  try {
    run->child = platform::Process::launch(spec);
  } catch (const platform::ProcessError&) {
    return false;
  }
  run->line = std::move(line);
  run->finished = std::move(finished);
  run->owner = owner_;
  current_ = run;

  platform::DispatchGroup readers;
  auto& queue = platform::globalQueue(platform::QoS::userInitiated);
  for (int which = 0; which < 2; ++which) {
    auto fd = std::make_shared<platform::UniqueFd>(which == 0 ? run->child->takeStdout() : run->child->takeStderr());
    readers.enter();
    queue.async([run, readers, fd]() mutable {
      readPipe(run, std::move(*fd));
      readers.leave();
    });
  }
  const double lastLines = timings_.lastLines;
  queue.async([run, readers, lastLines]() mutable {
    const platform::ExitStatus exit = run->child->wait();
    // A child the tool started may hold its output open long after the tool
    // has ended; the run is over once the tool's last lines are in.
    if (!readers.waitFor(lastLines)) {
      stopReading(*run);
      readers.wait();
    }
    const std::int32_t status = exit.exited() ? exit.code : exit.signaled() ? 128 + exit.code : 1;
    platform::mainQueue().async([run, status] {
      run->ended = true;
      SetupProcess* runner = run->owner->runner;
      if (runner == nullptr) return;
      if (runner->current_ == run) runner->current_.reset();
      if (run->finished) run->finished(status);
    });
  });
  return true;
}

void SetupProcess::cancel() {
  if (!current_ || current_->cancelling.exchange(true)) return;
  auto run = current_;
  // Once the tool is reaped its group may be gone and the number reused: no signal then.
  const auto signalTool = [](const Run& target, int sig) {
    if (!target.child->exitStatus()) target.child->signalGroup(sig);
  };
  signalTool(*run, SIGTERM);
  std::weak_ptr<Run> weak = run;
  const double drain = timings_.drain;
  platform::RunLoop::main().asyncAfter(timings_.grace, [weak, drain, signalTool] {
    auto escalate = weak.lock();
    if (!escalate || escalate->ended) return;
    signalTool(*escalate, SIGKILL);
    platform::RunLoop::main().asyncAfter(drain, [weak] {
      auto stop = weak.lock();
      if (!stop || stop->ended) return;
      // Something outside the group holds the pipes: stop waiting for it.
      stopReading(*stop);
    });
  });
}

}  // namespace tavrin
