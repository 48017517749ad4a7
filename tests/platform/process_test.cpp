/*
 * Runs small real programs such as sh, env, sleep and yes, and checks what the parent learns of
 * them: exit status, output, errors from launching, and the state of descriptors, signals and
 * process groups. Tests build a ProcessSpec with spec(), adjust its fields and pass it to
 * Process::launch. Piped output is read to its end before wait(), because a child blocked on a
 * full pipe would never exit. The later tests hand exits and pipe data to a RunLoop, which
 * delivers them only while the test turns it. The 10 second limits are upper bounds that a passing
 * run doesn't reach.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>

#include "platform/dispatch.h"
#include "platform/process_pipe_reader.h"
#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

// Reads a pipe to its end.
std::string readToEnd(int fd) {
  std::string out;
  // Zero and negative results both stop the loop, so a read error looks like the end of the pipe.
  // The end comes only when every holder of the write end has closed it, grandchildren included.
  while (readSome(fd, out) > 0) {
  }
  return out;
}

ProcessSpec spec(std::string exe, std::vector<std::string> args = {}) {
  ProcessSpec s;
  s.executable = std::move(exe);
  s.arguments = std::move(args);
  // A fixed PATH lets scripts find cat or sleep whatever the test runner's own PATH holds.
  s.environment = {{"PATH", "/usr/bin:/bin"}};
  return s;
}

// $$ is the shell's own pid, so "kill -TERM $$" makes sh die of signal 15 and not exit with a
// code. Reason and number are compared together.
TEST(Process, ExitCodeIsToldApartFromSignal) {
  struct Case {
    std::string script;
    ExitStatus expected;
  };
  const Case cases[] = {
      {"exit 0", {ExitStatus::Reason::exited, 0}},
      {"exit 3", {ExitStatus::Reason::exited, 3}},
      {"kill -TERM $$", {ExitStatus::Reason::signaled, SIGTERM}},
      {"kill -KILL $$", {ExitStatus::Reason::signaled, SIGKILL}},
  };
  for (const auto& c : cases) {
    auto p = Process::launch(spec("/bin/sh", {"-c", c.script}));
    ExitStatus status = p->wait();
    EXPECT_EQ(status, c.expected) << c.script << " -> " << status.describe();
    // The child is reaped by now, so its status has to come from what wait() kept.
    EXPECT_FALSE(p->isRunning());
    EXPECT_EQ(p->exitStatus(), c.expected);
  }
  EXPECT_EQ((ExitStatus{ExitStatus::Reason::signaled, SIGTERM}).describe(), "signal 15 (SIGTERM)");
  EXPECT_EQ((ExitStatus{ExitStatus::Reason::exited, 3}).describe(), "exit 3");
}

// The exact match on env's output fails on any inherited variable, and on the PATH that spec() had
// set. B is listed first but A is expected first: the variables reach the child in key order.
TEST(Process, EnvironmentIsReplacedNotInherited) {
  setenv("TAVRIN_PARENT_ONLY", "leak", 1);
  ProcessSpec s = spec("/usr/bin/env");
  s.environment = {{"B", "two words"}, {"A", "1"}};
  s.standardOutput = Stdio::pipe();
  auto p = Process::launch(s);
  EXPECT_EQ(readToEnd(p->stdoutFd()), "A=1\nB=two words\n");
  EXPECT_TRUE(p->wait().success());
  // The variable sits in the test process itself, so it would otherwise stay set for later tests.
  unsetenv("TAVRIN_PARENT_ONLY");
}

// After -c and the script, sh takes the next argument as $0, so "argv0" isn't printed. printf
// repeats its format for each of the other five, and the empty last one leaves just its bar, hence
// the "||" at the end.
TEST(Process, ArgumentsReachTheChildUnchangedWithoutAShell) {
  ProcessSpec s = spec("/bin/sh", {"-c", "printf '%s|' \"$@\"", "argv0", "$HOME", "a b", "'q'", ";", ""});
  s.standardOutput = Stdio::pipe();
  auto p = Process::launch(s);
  EXPECT_EQ(readToEnd(p->stdoutFd()), "$HOME|a b|'q'|;||");
  p->wait();
}

TEST(Process, RunsInTheGivenWorkingFolder) {
  testing::TempDir dir;
  ProcessSpec s = spec("/bin/pwd", {"-P"});
  s.workingDirectory = dir.path();
  s.standardOutput = Stdio::pipe();
  auto p = Process::launch(s);
  // pwd -P prints the path with symbolic links resolved, so the expected path has to be resolved
  // too.
  EXPECT_EQ(readToEnd(p->stdoutFd()), std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_TRUE(p->wait().success());
}

// Each of these specs makes launch() itself throw; the caller doesn't have to tell a failed start
// from a program's exit code.
TEST(Process, LaunchFailuresAreErrors) {
  testing::TempDir dir;
  ProcessSpec missing = spec("/nonexistent/tool");
  ProcessSpec relative = spec("bin/true");
  ProcessSpec badFolder = spec("/bin/true");
  badFolder.workingDirectory = dir / "absent";
  ProcessSpec badEnv = spec("/bin/true");
  // A name can't contain "=": the entry "A=B=x" would read as A with the value "B=x".
  badEnv.environment["A=B"] = "x";
  for (const ProcessSpec* s : {&missing, &relative, &badFolder, &badEnv}) {
    EXPECT_THROW(Process::launch(*s), ProcessError) << s->executable;
  }
  // The loop above already proves that this spec throws, so the try block only has to check the
  // errno the error carries.
  try {
    Process::launch(missing);
  } catch (const ProcessError& e) {
    EXPECT_EQ(e.code(), ENOENT);
  }
}

TEST(Process, PipesCarryStandardStreams) {
  ProcessSpec s = spec("/bin/sh", {"-c", "cat; echo oops >&2"});
  s.standardInput = Stdio::pipe();
  s.standardOutput = Stdio::pipe();
  s.standardError = Stdio::pipe();
  auto p = Process::launch(s);
  ASSERT_TRUE(writeAll(p->stdinFd(), "line one\nline two\n"));
  // cat copies until end of file. Without this close it would wait for more input, and the read
  // below would never end.
  p->closeStdin();
  EXPECT_EQ(readToEnd(p->stdoutFd()), "line one\nline two\n");
  // Reading stderr second works because "oops" fits in the pipe's buffer. A child that filled
  // stderr while the test was still reading stdout would block both.
  EXPECT_EQ(readToEnd(p->stderrFd()), "oops\n");
  EXPECT_TRUE(p->wait().success());
}

TEST(Process, NullStreamsAndGivenDescriptors) {
  testing::TempDir dir;
  // With close-on-exec this descriptor number doesn't survive into the program; the child has the
  // file as its stderr.
  int file = open((dir / "err.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  // A null stdin is at its end at once, so read fails and "eof" goes to the file, while "out" goes
  // to the null stdout.
  ProcessSpec s = spec("/bin/sh", {"-c", "read x || echo eof >&2; echo out"});
  s.standardInput = Stdio::null();
  s.standardOutput = Stdio::null();
  s.standardError = Stdio::fromFd(file);
  auto p = Process::launch(s);
  EXPECT_TRUE(p->wait().success());
  close(file);
  EXPECT_EQ(testing::readFile(dir / "err.log"), "eof\n");
  // A stream that isn't a pipe has no parent end, which reads as -1.
  EXPECT_EQ(p->stdoutFd(), -1);
}

TEST(Process, OtherDescriptorsDoNotLeakIntoTheChild) {
  // F_DUPFD gives the lowest free number from 57 up, which may be higher than 57, so the path
  // below uses the number returned.
  int leaky = fcntl(STDERR_FILENO, F_DUPFD, 57);  // deliberately without close-on-exec
  ASSERT_GE(leaky, 57);
  std::string path = "/proc/self/fd/" + std::to_string(leaky);
  auto p = Process::launch(spec("/usr/bin/test", {"-e", path}));
  // /proc/self is the test program itself, and test -e exits with 1 when the path doesn't exist.
  EXPECT_EQ(p->wait().exitCode(), 1);
  close(leaky);
}

TEST(Process, SigpipeIsIgnoredHereButDefaultInTheChild) {
  ignoreSigpipe();
  ProcessSpec quitter = spec("/bin/true");
  quitter.standardInput = Stdio::pipe();
  auto p = Process::launch(quitter);
  // Once the child is gone, no reader of the pipe is left and the write must fail. With SIGPIPE at
  // its default, that write would kill the test process.
  p->wait();
  int error = 0;
  EXPECT_FALSE(writeAll(p->stdinFd(), "nobody reads this", &error));
  EXPECT_EQ(error, EPIPE);

  // An ignored signal stays ignored across exec, so launch has to restore the default. If it
  // didn't, yes would see a write error and exit with a code instead of dying of SIGPIPE.
  ProcessSpec writer = spec("/usr/bin/yes");
  writer.standardOutput = Stdio::pipe();
  auto y = Process::launch(writer);
  y->closeStdout();
  EXPECT_EQ(y->wait(), (ExitStatus{ExitStatus::Reason::signaled, SIGPIPE}));
}

TEST(Process, WaitForTimesOutThenSignalEndsIt) {
  auto p = Process::launch(spec("/bin/sleep", {"100"}));
  // A timeout gives an empty optional and leaves the child running and unreaped, so it can still
  // be signalled.
  EXPECT_FALSE(p->waitFor(0.05).has_value());
  EXPECT_TRUE(p->isRunning());
  EXPECT_FALSE(p->tryWait().has_value());
  EXPECT_TRUE(p->terminate());
  auto status = p->waitFor(10.0);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal(), SIGTERM);
  EXPECT_FALSE(p->sendSignal(SIGKILL));  // reaped: its pid may belong to someone else now
  EXPECT_EQ(p->processGroupId(), -1);
}

// The deadline is 1000 + 60 = 1060 on the manual clock. At 1059.5 the waiter wakes, finds time
// left and sleeps again; the last 0.5 ends the wait.
TEST(Process, WaitForMeasuresItsTimeoutOnTheGivenClock) {
  ManualClock clock(1000.0);
  auto p = Process::launch(spec("/bin/sleep", {"100"}));
  auto timedOut = std::async(std::launch::async, [&] { return p->waitFor(60.0, clock); });
  // The clock may move only after the other thread sleeps on it; an earlier advance could come
  // before the deadline was set. The count runs on across both waits, which is why the second one
  // expects 3.
  ASSERT_TRUE(clock.awaitSleeps(1));
  clock.advance(59.5);
  ASSERT_TRUE(clock.awaitSleeps(2));  // not yet: asleep again
  clock.advance(0.5);
  EXPECT_FALSE(timedOut.get().has_value());
  EXPECT_TRUE(p->isRunning());

  // The exit still ends the wait at once, with no time passing on the clock.
  auto ended = std::async(std::launch::async, [&] { return p->waitFor(60.0, clock); });
  ASSERT_TRUE(clock.awaitSleeps(3));
  EXPECT_TRUE(p->terminate());
  EXPECT_EQ(ended.get(), (ExitStatus{ExitStatus::Reason::signaled, SIGTERM}));
  EXPECT_EQ(clock.now(), 1060.0);
  EXPECT_TRUE(clock.sleepingUntil().empty());
}

TEST(Process, ExitObserverRunsOnTheRunLoop) {
  RunLoop loop;
  std::optional<ExitStatus> seen;
  bool onLoop = false;
  {
    auto p = Process::launch(spec("/bin/sh", {"-c", "exit 5"}));
    p->observeExit(loop, [&](const ExitStatus& s) {
      seen = s;
      // Records whether the callback runs inside a turn of this loop and not on some other thread.
      onLoop = loop.isCurrent();
    });
  }  // the observer keeps the process alive
  EXPECT_TRUE(loop.runUntil([&] { return seen.has_value(); }, 10.0));
  EXPECT_EQ(seen->exitCode(), 5);
  EXPECT_TRUE(onLoop);
}

TEST(Process, ExitObserverOfAReapedChildReportsTheKnownStatus) {
  RunLoop loop;
  auto p = Process::launch(spec("/bin/sh", {"-c", "exit 9"}));
  // The child is reaped before the observer is added, so no exit is left to watch for. The known
  // status must still arrive through the loop.
  p->wait();
  int calls = 0;
  int code = -1;
  p->observeExit(loop, [&](const ExitStatus& s) {
    ++calls;
    code = s.exitCode();
  });
  EXPECT_TRUE(loop.runUntil([&] { return calls > 0; }, 10.0));
  // Gives a wrong second call the chance to show up before the count is checked.
  loop.drain();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(code, 9);
}

TEST(Process, CancelledExitObserverStaysQuiet) {
  RunLoop loop;
  auto p = Process::launch(spec("/bin/sleep", {"100"}));
  bool called = false;
  auto source = p->observeExit(loop, [&](const ExitStatus&) { called = true; });
  source.cancel();
  p->sendSignal(SIGKILL);
  p->wait();
  // The child has exited by now. A timed turn and a drain give a late notice the chance to arrive.
  loop.pumpOnce(0.05);
  loop.drain();
  EXPECT_FALSE(called);
}

TEST(Process, BackgroundExitObserver) {
  auto p = Process::launch(spec("/bin/sh", {"-c", "exit 2"}));
  DispatchSemaphore done;
  int code = -1;
  p->observeExitInBackground([&](const ExitStatus& s) {
    // The code is stored before the signal and read after the wait, so the semaphore orders the
    // two threads' accesses.
    code = s.exitCode();
    done.signal();
  });
  ASSERT_TRUE(done.waitFor(10.0));
  EXPECT_EQ(code, 2);
}

// Orphaned grandchildren come back to this test process so that it can reap them
// and see them gone (the container's init may not reap).
class ProcessGroupTest : public ::testing::Test {
 protected:
  void SetUp() override { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  // The setting belongs to the whole process, so it is switched off for tests that expect orphans
  // to go elsewhere.
  void TearDown() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST_F(ProcessGroupTest, NewGroupLeaderOrParentsGroup) {
  ProcessSpec s = spec("/bin/sleep", {"100"});
  s.newProcessGroup = true;
  auto leader = Process::launch(s);
  EXPECT_EQ(leader->processGroupId(), leader->pid());
  s.newProcessGroup = false;
  auto member = Process::launch(s);
  EXPECT_EQ(member->processGroupId(), getpgrp());
  // The signals go to single processes: the member shares the test's own group, and signalling
  // that group would hit the test too.
  leader->sendSignal(SIGKILL);
  member->sendSignal(SIGKILL);
  leader->wait();
  member->wait();
}

TEST_F(ProcessGroupTest, GroupSignalReachesTheGrandchild) {
  // The shell prints the pid of its background sleep, then waits, so both stay alive in one group.
  ProcessSpec s = spec("/bin/sh", {"-c", "/bin/sleep 100 & echo $!; wait"});
  s.newProcessGroup = true;
  s.standardOutput = Stdio::pipe();
  auto p = Process::launch(s);
  std::string line;
  // Stops at the first newline. Reading to the end would block, because the sleep holds the pipe
  // open for 100 seconds.
  while (line.find('\n') == std::string::npos && readSome(p->stdoutFd(), line) > 0) {
  }
  pid_t grandchild = static_cast<pid_t>(std::stol(line));
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(getpgid(grandchild), p->pid());
  EXPECT_TRUE(processGroupExists(p->pid()));

  EXPECT_TRUE(p->signalGroup(SIGTERM));
  EXPECT_EQ(p->wait().signal(), SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(grandchild, &status, 0), grandchild);  // reparented to us
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  // The group exists until both members are reaped, so this check has to follow both waits.
  EXPECT_FALSE(processGroupExists(p->pid()));
  EXPECT_FALSE(signalProcessGroup(p->pid(), SIGKILL));
}

TEST(Process, GroupLeftWithOnlyZombiesCountsAsGone) {
  // No subreaper here: the orphan goes to init, which may never reap it.
  ProcessSpec s = spec("/bin/sh", {"-c", "/bin/true & exit 0"});
  s.newProcessGroup = true;
  auto p = Process::launch(s);
  EXPECT_TRUE(p->wait().success());
  // /bin/true may still run when the shell is reaped, so the check is repeated until it holds.
  RunLoop loop;
  EXPECT_TRUE(loop.runUntil([&] { return !processGroupExists(p->pid()); }, 10.0));
}

// To kill(), pid 0 means the caller's own group and -1 means every process it may signal, so
// groups 0 and 1 must be refused. Negating -5 would name the single process 5. Signal 0 only
// probes and delivers nothing.
TEST(Process, GroupHelpersRefuseDangerousIds) {
  EXPECT_FALSE(processGroupExists(0));
  EXPECT_FALSE(signalProcessGroup(0, 0));
  EXPECT_FALSE(signalProcessGroup(1, 0));
  EXPECT_FALSE(signalProcessGroup(-5, 0));
}

TEST(PipeReader, DeliversChunksInOrderThenTheEndOnTheLoop) {
  RunLoop loop;
  // The reader below is given no queue and delivers to the main run loop, which this makes the
  // local one.
  MainRunLoopOverride override(loop);
  ProcessSpec s = spec("/bin/sh", {"-c", "echo one; sleep 0.01; echo two; echo three"});
  s.standardOutput = Stdio::pipe();
  auto p = Process::launch(s);
  std::string text;
  bool ended = false;
  bool allOnLoop = true;
  PipeReader reader(
      p->takeStdout(),
      [&](std::string chunk) {
        allOnLoop = allOnLoop && loop.isCurrent();
        EXPECT_FALSE(chunk.empty());
        // Chunk boundaries depend on timing, "two" and "three" may arrive together, so only the
        // joined text is compared.
        text += chunk;
      },
      [&] { ended = true; });
  EXPECT_TRUE(loop.runUntil([&] { return ended; }, 10.0));
  EXPECT_EQ(text, "one\ntwo\nthree\n");
  EXPECT_TRUE(allOnLoop);
  // takeStdout() handed the descriptor to the reader, so the process no longer has one.
  EXPECT_EQ(p->stdoutFd(), -1);
  p->wait();
}

TEST(PipeReader, NothingIsDeliveredAfterCancel) {
  RunLoop loop;
  RunLoopQueue queue(loop);
  // exec turns the shell into the sleep, which keeps the pipe's write end open with no further
  // output.
  ProcessSpec s = spec("/bin/sh", {"-c", "echo early; exec /bin/sleep 100"});
  s.newProcessGroup = true;
  s.standardOutput = Stdio::pipe();
  auto p = Process::launch(s);
  int chunks = 0;
  bool ended = false;
  {
    PipeReader reader(p->takeStdout(), [&](std::string) { ++chunks; }, [&] { ended = true; }, queue);
    EXPECT_TRUE(loop.runUntil([&] { return chunks > 0; }, 10.0));
    reader.cancel();
  }  // joins although the child still holds the pipe open
  p->signalGroup(SIGKILL);
  p->wait();
  // Killing the child closed the pipe, but neither that end nor another chunk may be delivered
  // after the cancel.
  loop.drain();
  EXPECT_EQ(chunks, 1);
  EXPECT_FALSE(ended);
}

}  // namespace
}  // namespace tavrin::platform
