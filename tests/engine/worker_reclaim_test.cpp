// The worker reclaim against real children on a manual clock: the graces pass
// by advancing the clock, and each step first waits until the reclaim has gone
// to sleep on it, so nothing here depends on how long anything really takes.
#include "engine/worker_reclaim.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/run_loop.h"

namespace tavrin {
namespace {

using platform::ExitStatus;
using platform::ManualClock;
using platform::Process;

enum class Group { own, parents };
enum class Sigterm { ends, ignored };

const char* describe(Group group) { return group == Group::own ? "own group" : "parent's group"; }

// A shell that says "ready" once its SIGTERM disposition is in place and then
// becomes `sleep` (which keeps that disposition).
std::shared_ptr<Process> launchChild(Group group, Sigterm sigterm) {
  platform::ProcessSpec spec;
  spec.executable = "/bin/sh";
  const std::string trap = sigterm == Sigterm::ignored ? "trap '' TERM; " : "";
  spec.arguments = {"-c", trap + "echo ready; exec /bin/sleep 600"};
  spec.environment = {{"PATH", "/usr/bin:/bin"}};
  spec.standardOutput = platform::Stdio::pipe();
  spec.newProcessGroup = group == Group::own;
  auto process = Process::launch(spec);
  std::string line;
  while (line.find('\n') == std::string::npos && platform::readSome(process->stdoutFd(), line) > 0) {
  }
  EXPECT_EQ(line, "ready\n");
  return process;
}

std::optional<pid_t> verifiedGroupOf(const std::shared_ptr<Process>& process, Group group) {
  if (group == Group::own) return process->pid();
  return std::nullopt;
}

// Running and not yet a zombie; reaps nothing.
bool alive(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// The reclaim on a thread of its own, as the stop runs it on a utility queue.
// A reclaim that never ends fails the test and is then freed by killing the
// child and moving the clock far on.
class ReclaimOnAThread {
 public:
  ReclaimOnAThread(std::shared_ptr<Process> process, std::optional<pid_t> group, ManualClock& clock,
                   ReclaimOptions options = {})
      : process_(std::move(process)), clock_(clock) {
    options.clock = &clock;
    std::promise<bool> promise;
    result_ = promise.get_future().share();
    thread_ = std::thread([process = process_, group, options, promise = std::move(promise)]() mutable {
      promise.set_value(reclaimOwnedWorker(process, group, options));
    });
  }
  ~ReclaimOnAThread() {
    while (!done()) {
      process_->sendSignal(SIGKILL);
      clock_.advance(100.0);
      result_.wait_for(std::chrono::milliseconds(10));
    }
    thread_.join();
  }

  bool done() const { return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Waits for the end (a real-time guard for a reclaim that hangs) and gives its result.
  std::optional<bool> finish() {
    if (result_.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
    return result_.get();
  }

 private:
  std::shared_ptr<Process> process_;
  ManualClock& clock_;
  std::shared_future<bool> result_;
  std::thread thread_;
};

// Every exit report the process gives on a run loop.
class ExitReports {
 public:
  explicit ExitReports(const std::shared_ptr<Process>& process) {
    source_ = process->observeExit(loop_, [this](const ExitStatus& status) { seen_.push_back(status); });
  }
  ~ExitReports() { source_.cancel(); }

  // Waits for the first report, then lets the loop run dry.
  std::vector<ExitStatus> afterExit() {
    loop_.runUntil([this] { return !seen_.empty(); }, 10.0);
    loop_.pumpOnce(0);
    loop_.drain();
    return seen_;
  }

 private:
  platform::RunLoop loop_;
  platform::SourceHandle source_;
  std::vector<ExitStatus> seen_;
};

// A child, its exit reports and the reclaim of it, on a clock of their own.
struct Scenario {
  Scenario(Group group, Sigterm sigterm, ReclaimOptions options = {})
      : child(launchChild(group, sigterm)),
        reports(child),
        reclaim(child, verifiedGroupOf(child, group), clock, std::move(options)) {}

  ManualClock clock;
  const double start = clock.now();
  std::shared_ptr<Process> child;
  ExitReports reports;
  ReclaimOnAThread reclaim;
};

const ExitStatus kKilled{ExitStatus::Reason::signaled, SIGKILL};
const ExitStatus kTerminated{ExitStatus::Reason::signaled, SIGTERM};

TEST(WorkerReclaimTest, AChildIgnoringSigtermIsKilledOnlyOnceTheGraceHasRunOut) {
  for (Group group : {Group::own, Group::parents}) {
    SCOPED_TRACE(describe(group));
    Scenario s(group, Sigterm::ignored);

    ASSERT_TRUE(s.clock.awaitSleeps(1));
    EXPECT_EQ(s.clock.sleepingUntil(), std::vector<double>{s.start + 4.0});
    s.clock.advance(3.5);
    ASSERT_TRUE(s.clock.awaitSleeps(2));  // took in the advance and went back to sleep
    EXPECT_EQ(s.clock.sleepingUntil(), std::vector<double>{s.start + 4.0}) << "still in the grace";
    EXPECT_TRUE(alive(s.child->pid())) << "killed before the grace ran out";
    EXPECT_FALSE(s.reclaim.done());

    s.clock.advance(0.5);
    EXPECT_EQ(s.reclaim.finish(), std::optional<bool>(true));
    EXPECT_EQ(s.child->exitStatus(), kKilled);
    EXPECT_EQ(s.reports.afterExit(), std::vector<ExitStatus>{kKilled});
  }
}

TEST(WorkerReclaimTest, AChildThatEndsOnSigtermIsNotKilledAndTakesNoTimeFromTheClock) {
  for (Group group : {Group::own, Group::parents}) {
    SCOPED_TRACE(describe(group));
    Scenario s(group, Sigterm::ends);

    // The clock never moves: only the child's exit can end the reclaim.
    EXPECT_EQ(s.reclaim.finish(), std::optional<bool>(true));
    EXPECT_EQ(s.clock.now(), s.start);
    EXPECT_EQ(s.child->exitStatus(), kTerminated);
    EXPECT_EQ(s.reports.afterExit(), std::vector<ExitStatus>{kTerminated});
  }
}

// SIGKILL held back stands for a process stuck in the kernel: the stop still
// ends, 5 s after the kill, as not reclaimed.
TEST(WorkerReclaimTest, AProcessThatOutlivesSigkillEndsTheStopUnreclaimedAfterTheKillWait) {
  auto heldBack = std::make_shared<std::atomic<int>>(0);
  ReclaimOptions options;
  options.maySignal = [heldBack](int signal) {
    if (signal != SIGKILL) return true;
    ++*heldBack;
    return false;
  };
  Scenario s(Group::own, Sigterm::ignored, options);

  ASSERT_TRUE(s.clock.awaitSleeps(1));
  s.clock.advance(4.0);
  ASSERT_TRUE(s.clock.awaitSleeps(2));
  EXPECT_EQ(heldBack->load(), 2);  // to the group and to the process
  EXPECT_EQ(s.clock.sleepingUntil(), std::vector<double>{s.start + 4.0 + 5.0});
  s.clock.advance(4.5);
  ASSERT_TRUE(s.clock.awaitSleeps(3));
  EXPECT_FALSE(s.reclaim.done()) << "gave up before the kill wait ran out";

  s.clock.advance(0.5);  // the kill wait is over; the group is still there
  ASSERT_TRUE(s.clock.awaitSleeps(4));
  s.clock.advance(2.0);  // and so it stays through the linger
  EXPECT_EQ(s.reclaim.finish(), std::optional<bool>(false));
  EXPECT_TRUE(alive(s.child->pid()));
  EXPECT_FALSE(s.child->exitStatus().has_value());

  s.child->sendSignal(SIGKILL);
  EXPECT_EQ(s.child->wait(), kKilled);
  EXPECT_EQ(s.reports.afterExit(), std::vector<ExitStatus>{kKilled});
}

}  // namespace
}  // namespace tavrin
