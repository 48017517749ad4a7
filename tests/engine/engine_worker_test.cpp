// The worker's life with the real sandbox tool around the stand-in engine or
// around small fake workers written by the tests.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "engine/worker_folder.h"
#include "engine_fixture.h"
#include "platform/system_words.h"

namespace tavrin::testing {
namespace {

// Put in front of most fake workers. It makes the process lead its own group unless it does
// already, which the group check relies on, and defines reply, which writes one JSON object per
// line. The flush matters: Python holds back output to a pipe, and the test would wait for a line
// still in the buffer.
const std::string kFakePrologue = R"(
import json, os, signal, sys, time
if os.getpgid(0) != os.getpid():
    os.setpgid(0, 0)
def reply(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()
)";

// The kernel's own report on the process, so confinement is checked from outside and not by asking
// the worker.
std::string procStatus(pid_t pid) { return readFile("/proc/" + std::to_string(pid) + "/status"); }

// Follows one worker through its whole life: launch, ready, one take, a line sink, and a stop with
// another start and stop arriving in the middle.
TEST_F(EngineTest, StartsSandboxedAnswersARequestAndStopsCleanly) {
  auto& engine = make();
  EXPECT_FALSE(engine.writeWorkerLine({{"id", "x"}}));  // nothing launched yet
  engine.startWorker();
  ASSERT_TRUE(engine.worker()) << dictation_->statusLine.status;
  const auto process = engine.worker();
  EXPECT_EQ(dictation_->statusLine.headline, "Getting ready\u2026");
  EXPECT_TRUE(engine.blocksSettings());
  const auto folder = *engine.workerDirectory();
  // Compared with the resolved root rather than the path handed in, because the engine's folder
  // lies under the resolved form.
  EXPECT_EQ(folder.parent_path(), *worker_folder::resolveRoot(home_ / "tmp"));
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask drops the file type bits; what is left must give access to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ASSERT_TRUE(waitReady());
  // The ready line goes through the same hook as the answers, so it takes index 0 and the first
  // answer is at index 1.
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0]["type"], "ready");
  // The group is confirmed some time after the launch, by a check that runs on the manual clock
  // which pumpUntil moves.
  EXPECT_TRUE(pumpUntil([&] { return engine.verifiedWorkerGroup().has_value(); }));
  // A group number equal to the process number means that the worker leads its group.
  EXPECT_EQ(*engine.verifiedWorkerGroup(), process->pid());
  // The sandbox tool confined the process before the interpreter took it over.
  EXPECT_NE(procStatus(process->pid()).find("NoNewPrivs:\t1"), std::string::npos);
  // The start names what the sandbox holds on this kernel: no model port, so no IP at all.
  const auto held = events("worker", "sandbox");
  ASSERT_EQ(held.size(), 1u);
  // Asks the running kernel for its Landlock ABI number, so that the expected line fits the
  // machine the test runs on.
  const int abi = static_cast<int>(syscall(444, nullptr, 0, 1u));
  // With ABI 5 the line reads unix_sockets=seccomp signals=pid-namespace. From 6 on it reads
  // unix_sockets=seccomp,landlock-scope signals=landlock-scope,pid-namespace.
  const bool scoped = abi >= 6;
  EXPECT_NE(held[0].find(" INFO "), std::string::npos) << held[0];
  // The user also changes the line: root gets no user namespace in the list, and process-watch
  // stands where other users have a limit on processes.
  EXPECT_NE(held[0].find(" sandbox files=landlock-abi-" + std::to_string(abi) + " ip=none unix_sockets=" +
                         (scoped ? "seccomp,landlock-scope signals=landlock-scope," : "seccomp signals=") +
                         "pid-namespace namespaces=" + (geteuid() == 0 ? "" : "user,") +
                         "mount,ipc,pid,proc metadata=read-only-mounts,seccomp "
                         "terminal=new-session,seccomp,landlock,own-dev descendants=pid-namespace,subreaper limits=" +
                         (geteuid() == 0 ? "memory,file-size,process-watch" : "memory,file-size,processes")),
            std::string::npos)
      << held[0];
  engine.engineBecameReady();  // status only: a worker already runs
  EXPECT_EQ(engine.worker(), process);

  writeFile(home_ / "take.wav", toneWav(0.6));
  // The audio is copied into the worker's own folder and the request names that copy, not the file
  // in the home folder.
  const auto audio = folder / "request-A.wav";
  ASSERT_EQ(worker_folder::copyIn(home_ / "take.wav", audio), 0);
  ASSERT_TRUE(engine.writeWorkerLine(request("TAKE-1", audio)));
  ASSERT_TRUE(pumpUntil([&] { return replies_.size() == 2; }));
  EXPECT_EQ(replies_[1]["id"], "TAKE-1");
  // The text comes from the script the fixture wrote in its constructor, not from the tone in the
  // recording.
  EXPECT_EQ(replies_[1]["text"], "hello there");

  bool sinkCalled = false;
  // While a sink is set, lines go to it and not to the process. Setting it to null below gives the
  // running worker its input back.
  engine.useLineSink([&](const platform::Json&) { return sinkCalled = true; });
  EXPECT_TRUE(engine.writeWorkerLine({{"id", "sunk"}}));
  EXPECT_TRUE(sinkCalled);
  engine.useLineSink(nullptr);

  // Records which completion ran when. Both stops are asked for while one is under way, and both
  // completions must wait for it.
  std::vector<int> order;
  engine.shutdownWorker([&] { order.push_back(1); });
  engine.startWorker();  // waits for the stop...
  EXPECT_TRUE(engine.pendingStart());
  engine.shutdownWorker([&] { order.push_back(2); });  // ...and a second stop drops it
  EXPECT_FALSE(engine.pendingStart());
  // The worker is given up as soon as the stop begins, though its process may still be ending;
  // that is why a late line is refused here already.
  EXPECT_FALSE(engine.worker());
  EXPECT_FALSE(engine.writeWorkerLine({{"id", "late"}}));
  ASSERT_TRUE(waitStopped());
  // In the order of the calls, once each. The start between them has left no trace.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(engine.worker());
  EXPECT_TRUE(engine.shutdownReclaimed());
  // The private folder goes with the worker, and the audio copied into it goes too.
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(dictation_->statusLine.base.headline, "Ready");
  // Two requests to stop share a single stop, so there is one event of each kind.
  EXPECT_EQ(events("worker", "stop").size(), 1u);
  const auto stopped = events("worker", "stopped");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_NE(stopped[0].find("reclaimed=true"), std::string::npos);
}

TEST_F(EngineTest, ACrashRestartsTheWorkerOncePerTakeAndKeepsItsErrorLog) {
  // This script line makes the worker exit with status 3 instead of answering a take.
  writeScript({R"({"exit": 3})"});
  auto& engine = make();
  engine.startWorker();
  ASSERT_TRUE(waitReady());
  const auto first = engine.worker();
  writeFile(home_ / "take.wav", toneWav(0.3));
  const auto audio = *engine.workerDirectory() / "a.wav";
  ASSERT_EQ(worker_folder::copyIn(home_ / "take.wav", audio), 0);
  // Kept to show below that the crash moves on to a new take.
  const auto oldTake = dictation_->take.id();
  ASSERT_TRUE(engine.writeWorkerLine(request("T1", audio)));

  // Between the two processes there is no worker at all. Without the first condition, that gap
  // would already count as different from the old one.
  ASSERT_TRUE(pumpUntil([&] { return engine.worker() && engine.worker() != first && engine.workerReady(); }));
  EXPECT_EQ(rawValue(dictation_->take.outcome()), "worker-crashed");
  EXPECT_NE(dictation_->take.id(), oldTake);  // replies of the old take are stale now
  EXPECT_TRUE(engine.restartSpent());
  const auto exits = events("worker", "exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_NE(exits[0].find("status=3"), std::string::npos);
  EXPECT_NE(exits[0].find("reason=exit"), std::string::npos);
  // What the worker wrote to standard error is copied into the data folder, where it outlives the
  // worker's own folder.
  EXPECT_NE(readFile(home_ / "data" / "last-error.log").find("script asks to exit"), std::string::npos);
  EXPECT_FALSE(linesWith("context=crash").empty());

  // The budget is spent: the next crash stops the worker and starts nothing.
  const auto second = engine.worker();
  // The folder is asked for again, since the request must name a file of the worker that runs now.
  const auto audio2 = *engine.workerDirectory() / "b.wav";
  ASSERT_EQ(worker_folder::copyIn(home_ / "take.wav", audio2), 0);
  ASSERT_TRUE(engine.writeWorkerLine(request("T2", audio2)));
  // Waits for the second exit and for the end of its stop; a check made between the two could miss
  // a restart still to come.
  ASSERT_TRUE(pumpUntil([&] { return events("worker", "exit").size() == 2 && !engine.shuttingDown(); }));
  EXPECT_FALSE(engine.worker());
  // The first launch and the one restart, nothing more.
  EXPECT_EQ(events("worker", "spawn").size(), 2u);
  EXPECT_NE(lastEvent("worker", "recover").find("reload_allowed=false"), std::string::npos);
}

// A reply written before the exit is handed on before the crash is handled. A
// child the worker leaves behind is ended with it, so what it would write after
// the exit never arrives.
TEST_F(EngineTest, ALastReplyStillInThePipeAtTheExitIsHandedOnFirst) {
  // The two rows differ in who writes the last words: the worker before it exits, or a child 0.3 s
  // afterwards. Only the first may be heard, which the flag in each row states.
  struct Case {
    const char* name;
    std::string body;
    bool answered = true;
  };
  const std::vector<Case> cases = {
      {"written just before the exit", R"(
request = json.loads(sys.stdin.readline())
reply({"id": request["id"], "text": "last words"})
sys.exit(0)
)"},
      {"written by a child after the exit", R"(
request = json.loads(sys.stdin.readline())
if os.fork() == 0:
    time.sleep(0.3)
    reply({"id": request["id"], "text": "last words"})
    os._exit(0)
os._exit(0)
)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replies_.clear();
    // The ready line comes first in each script, so the test can wait for it before sending the
    // request that triggers the body.
    useFakeWorker(kFakePrologue + "reply({'type': 'ready'})\n" + c.body);
    auto& engine = make();
    std::string outcomeAtReply;
    // Replaces the hook set by make, so it has to fill the list of replies itself as well.
    EngineWorker::TakeHooks hooks;
    hooks.workerMessage = [&](const platform::Json& reply) {
      replies_.push_back(reply);
      // Notes the outcome at the moment the reply arrives. It must still be idle then;
      // worker-crashed would mean that the crash was handled first.
      if (reply.contains("id")) outcomeAtReply = rawValue(dictation_->take.outcome());
    };
    engine.setTakeHooks(std::move(hooks));
    engine.startWorker();
    ASSERT_TRUE(waitReady());
    ASSERT_TRUE(engine.writeWorkerLine({{"id", "FINAL"}}));
    ASSERT_TRUE(pumpUntil([&] { return rawValue(dictation_->take.outcome()) == "worker-crashed"; }));
    if (!c.answered) {
      // Twice the child's delay of 0.3 s, so a child that survived would have had time to write.
      const double until = platform::uptime() + 0.6;
      // The predicate looks at nothing but real time; the loop is pumped meanwhile so that a late
      // reply could arrive.
      pumpUntil([&] { return platform::uptime() > until; });
      for (const auto& reply : replies_) EXPECT_FALSE(reply.contains("id")) << "a child outlived the worker";
      engine.shutdownWorker();
      waitStopped();
      continue;
    }
    ASSERT_EQ(replies_.size(), 2u);
    EXPECT_EQ(replies_[1]["text"], "last words");
    EXPECT_EQ(outcomeAtReply, "idle");
    // A crash can bring up a replacement, so the round ends with a stop before the next controller
    // is built.
    engine.shutdownWorker();
    waitStopped();
  }
}

TEST_F(EngineTest, AWorkerNotReadyAfter150SecondsIsRecovered) {
  // This worker stays alive but does not report ready, so only the watchdog can end the wait.
  useFakeWorker(kFakePrologue + "time.sleep(600)\n");
  auto& engine = make();
  // Time on the manual clock. The advances below are counted from here, which lets the test cross
  // 150 s in an instant.
  const double launched = clock_.now();
  engine.startWorker();
  ASSERT_TRUE(engine.worker());
  const auto first = engine.worker();
  loop_.pumpOnce(0.05);
  // Subtracts what has passed since the launch, so the clock stands at exactly 149.9 s after it,
  // just short of the limit.
  clock_.advance(launched + 149.9 - clock_.now());
  loop_.drain();
  EXPECT_EQ(engine.worker(), first);
  EXPECT_TRUE(events("worker", "start-timeout").empty());

  // From 149.9 to 150.1 s: the smallest steps around the limit show that it is neither early nor
  // late.
  clock_.advance(0.2);
  loop_.drain();
  // The outcome is set as soon as the due timer has run, without waiting for the old process to
  // end.
  EXPECT_EQ(rawValue(dictation_->take.outcome()), "worker-start-timeout");
  const auto timeouts = events("worker", "start-timeout");
  ASSERT_EQ(timeouts.size(), 1u);
  EXPECT_NE(timeouts[0].find("waited_s=150"), std::string::npos);
  EXPECT_FALSE(linesWith("context=start-timeout").empty());
  // The restart waits for the stop, then a fresh worker is launched.
  ASSERT_TRUE(pumpUntil([&] { return engine.worker() && engine.worker() != first; }));
  // The replacement runs the same silent script, so it is stopped here rather than left to its own
  // timeout.
  engine.shutdownWorker();
  ASSERT_TRUE(waitStopped());
  EXPECT_TRUE(engine.shutdownReclaimed());
}

TEST_F(EngineTest, AnUnreadableReplyEndsTheWaitingTakeAtOnceAndLogsOnlyItsLength) {
  struct Case {
    const char* name;
    std::string body;
    std::string outcome;
  };
  // C++ leaves the backslashes of a raw string alone, so Python turns them into bytes. The byte c3
  // opens a two-byte character that a quote cannot complete, and ff occurs nowhere in UTF-8. The
  // second row is valid JSON but has 600 arrays inside one another. In the third the ready line
  // itself is the broken one, so the start fails and not a take.
  const std::vector<Case> cases = {
      {"a reply with invalid UTF-8", R"(
reply({'type': 'ready'})
sys.stdin.readline()
sys.stdout.buffer.write(b'{"id": "T1", "text": "secret caf\xc3"}\n')
sys.stdout.flush()
time.sleep(600)
)", "transcription-failed"},
      {"a reply nested too deep", R"(
reply({'type': 'ready'})
sys.stdin.readline()
sys.stdout.write('{"id": "T1", "text": "secret", "x": ' + '[' * 600 + ']' * 600 + '}\n')
sys.stdout.flush()
time.sleep(600)
)", "transcription-failed"},
      {"an unreadable ready line", R"(
sys.stdout.buffer.write(b'{"type": "ready", "secret": "\xff"}\n')
sys.stdout.flush()
time.sleep(600)
)", "worker-start-failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useFakeWorker(kFakePrologue + c.body);
    auto& engine = make();
    engine.startWorker();
    const auto first = engine.worker();
    // Only these rows become ready first. In the last one, waiting for ready would run into the
    // time limit.
    if (c.outcome == "transcription-failed") {
      ASSERT_TRUE(waitReady());
      // Marks a take as being worked on; the recovery has to clear this again, as checked below.
      dictation_->setChild(true);
      ASSERT_TRUE(engine.writeWorkerLine({{"id", "T1"}}));
    }
    // Ended well before any deadline: the manual clock never reaches the watchdog.
    ASSERT_TRUE(pumpUntil([&] { return rawValue(dictation_->take.outcome()) == c.outcome; }, 10));
    EXPECT_FALSE(dictation_->child());
    const auto unreadable = events("worker", "unreadable-line");
    ASSERT_FALSE(unreadable.empty());
    EXPECT_NE(unreadable[0].find("length="), std::string::npos);
    // Each bad line holds this word, so its absence shows that the log got the length and not the
    // content.
    EXPECT_TRUE(linesWith("secret").empty());
    EXPECT_FALSE(events("worker", "recover").empty());
    // Satisfied by an empty worker as well as a new one; either way the one that sent the bad line
    // is gone.
    ASSERT_TRUE(pumpUntil([&] { return engine.worker() != first; }));
    engine.shutdownWorker();
    ASSERT_TRUE(waitStopped());
  }
}

TEST_F(EngineTest, AFloodWithoutANewlineIsDroppedAndTheNextReplyStillArrives) {
  // Twenty pieces of 1 MiB make a line of 20 MiB. The newline that ends it is where reading must
  // pick up again, with the short reply right behind.
  useFakeWorker(kFakePrologue + R"(
reply({'type': 'ready'})
sys.stdin.readline()
chunk = 'x' * (1 << 20)
for _ in range(20):
    sys.stdout.write(chunk)
sys.stdout.write('\n')
reply({'id': 'T1', 'text': 'after the flood'})
time.sleep(600)
)");
  auto& engine = make();
  engine.startWorker();
  ASSERT_TRUE(waitReady());
  ASSERT_TRUE(engine.writeWorkerLine({{"id", "T1"}}));
  // The ready line and the reply after the flood. The long line itself must not count as a reply.
  ASSERT_TRUE(pumpUntil([&] { return replies_.size() == 2; }));
  EXPECT_EQ(replies_[1]["text"], "after the flood");
  const auto dropped = events("worker", "line-too-long");
  // One event for the whole line, however many reads it took to get through it.
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_NE(dropped[0].find("length="), std::string::npos);
  EXPECT_EQ(dropped[0].find("xxxx"), std::string::npos);
  engine.shutdownWorker();
  ASSERT_TRUE(waitStopped());
}

TEST_F(EngineTest, StoppingReclaimsEveryProcessOfTheGroupEvenWhenSigtermIsIgnored) {
  struct Case {
    const char* name;
    std::string body;
  };
  // Both workers have a child in their group. The first goes on sleeping after its input closes,
  // so closing the pipe is not enough to end it. The second ignores SIGTERM before it forks, and
  // the child inherits that, so neither ends until a signal comes that can't be ignored.
  const std::vector<Case> cases = {
      {"child in group", R"(
child = os.fork()
if child == 0:
    time.sleep(600)
    os._exit(0)
reply({"type": "ready", "child": child})
sys.stdin.read()
time.sleep(600)
)"},
      {"ignores SIGTERM", R"(
signal.signal(signal.SIGTERM, signal.SIG_IGN)
child = os.fork()
if child == 0:
    time.sleep(600)
    os._exit(0)
reply({"type": "ready", "child": child})
while True:
    time.sleep(1)
)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture keeps replies across rounds, and an old ready line would blur what this worker
    // sent.
    replies_.clear();
    useFakeWorker(kFakePrologue + c.body);
    auto& engine = make();
    engine.startWorker();
    ASSERT_TRUE(waitReady());
    ASSERT_TRUE(pumpUntil([&] { return engine.verifiedWorkerGroup().has_value(); }));
    // Noted before the stop, because the number is needed to look for survivors once the worker is
    // gone.
    const pid_t group = *engine.verifiedWorkerGroup();
    EXPECT_TRUE(platform::processGroupExists(group));
    engine.shutdownWorker();
    ASSERT_TRUE(waitStopped());
    EXPECT_TRUE(engine.shutdownReclaimed());
    // Asks the system and not the engine, so the claim of having reclaimed everything is checked
    // independently.
    EXPECT_FALSE(platform::processGroupExists(group));
    EXPECT_NE(lastEvent("worker", "stopped").find("reclaimed=true"), std::string::npos);
  }
}

// Living processes whose command line holds `piece`; `andKill` ends them too.
int processesHolding(const std::string& piece, bool andKill = false) {
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Entries of /proc that are not pure numbers describe the system and not a process.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The arguments in cmdline are separated by null bytes, so the piece has to lie within one
    // argument.
    if (readFile(entry.path() / "cmdline").find(piece) == std::string::npos) continue;
    // Counted before the kill, so the result includes the processes that this call ends.
    ++found;
    if (andKill) ::kill(std::stoi(name), SIGKILL);
  }
  return found;
}

// A process that leaves the worker's group and session is out of the group the
// stop reclaims: it still ends with the worker, before the log says reclaimed.
TEST_F(EngineTest, StoppingReclaimsWhatLeftTheWorkersGroupBeforeSayingSo) {
  // The helper starts in a new session, which takes it out of the worker's group. It carries a
  // random token as an extra argument, so it can be found by its command line and not be mistaken
  // for one from another run. Its streams go to the null device, so it doesn't hold the worker's
  // pipes open.
  useFakeWorker(kFakePrologue + R"(
import subprocess
token = 'tavrin-left' + 'over-' + os.urandom(6).hex()
quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(600)', token], start_new_session=True, **quiet)
reply({"type": "ready", "token": token})
sys.stdin.read()
time.sleep(600)
)");
  auto& engine = make();
  engine.startWorker();
  ASSERT_TRUE(waitReady());
  // The worker made up the token, so the test learns it from the ready line.
  const std::string token = replies_.at(0).value("token", "");
  ASSERT_FALSE(token.empty());
  // Proves that the search works before the stop; otherwise the zero below could mean that it
  // finds nothing at all.
  EXPECT_EQ(processesHolding(token), 1);
  engine.shutdownWorker();
  ASSERT_TRUE(waitStopped());
  EXPECT_NE(lastEvent("worker", "stopped").find("reclaimed=true"), std::string::npos);
  // Counts and kills in one go, so a failure doesn't leave a process sleeping for ten minutes.
  EXPECT_EQ(processesHolding(token, true), 0) << "the log said reclaimed while a process of the worker lived";
}

// Quitting with a request outstanding: the stop is still waiting out the
// SIGTERM grace when the worker object goes. Nothing of it may run afterwards
// (it would log through a log that is gone, and post to a queue that is gone).
TEST_F(EngineTest, AWorkerDestroyedMidStopJoinsItsBackgroundWorkFirst) {
  // Ignoring SIGTERM keeps the stop in its waiting period, which is the moment this test needs.
  useFakeWorker(kFakePrologue + R"(
signal.signal(signal.SIGTERM, signal.SIG_IGN)
reply({"type": "ready"})
while True:
    time.sleep(1)
)");
  auto& engine = make();
  engine.startWorker();
  ASSERT_TRUE(waitReady());
  ASSERT_TRUE(pumpUntil([&] { return engine.verifiedWorkerGroup().has_value(); }));
  const pid_t group = *engine.verifiedWorkerGroup();
  ASSERT_TRUE(engine.writeWorkerLine(request("TAKE-1", home_ / "never.wav")));
  // Returns while the worker is still alive; the rest of the stop goes on in the background.
  engine.shutdownWorker();
  // Real time, because the manual clock stands still while the objects are destroyed.
  const double started = platform::uptime();
  // The assembly was built on the dictation object and so has to go first, as in the fixture's
  // destructor. The engine reference above is dangling from here on, so the checks below use only
  // the log and the noted group.
  assembly_.reset();
  dictation_.reset();
  const double took = platform::uptime() - started;
  // The log belongs to the fixture and outlives both objects, so it can still be read.
  EXPECT_EQ(events("worker", "stopped").size(), 1u) << "the stop finished before its owner went";
  EXPECT_FALSE(platform::processGroupExists(group));
  EXPECT_LT(took, 3.0) << "the owner ends the SIGTERM grace instead of waiting it out";
  loop_.drain();  // what was posted for the gone worker is dropped
}

// The sandbox tool always leads its group; a launcher that does not stands in
// for a worker the application cannot verify.
TEST_F(EngineTest, AWorkerThatNeverLeadsAGroupIsStillCheckedAndStoppedAlone) {
  // The script drops its first two arguments and becomes the rest of the command through exec. It
  // makes no group of its own, so the worker stays in the one it was started in.
  writeFile(home_ / "plain-launcher", "#!/bin/sh\nshift 2\nexec \"$@\"\n");
  ::chmod((home_ / "plain-launcher").c_str(), 0755);
  // Set before make, which fills in only the variables that are not there yet.
  environment_["VEMO_DICTATION_SANDBOX"] = (home_ / "plain-launcher").string();
  // Written without the shared prologue, since that would make the process lead a group after all.
  useFakeWorker(R"(
import json, sys, time
sys.stdout.write(json.dumps({"type": "ready"}) + "\n")
sys.stdout.flush()
sys.stdin.read()
time.sleep(600)
)");
  auto& engine = make();
  engine.startWorker();
  ASSERT_TRUE(waitReady());
  const double checkedFrom = clock_.now();
  // More than ten steps of 0.1 s on the manual clock, so the group check gets its chances before
  // the test says that it found nothing.
  ASSERT_TRUE(pumpUntil([&] { return clock_.now() - checkedFrom > 1.0; }));
  EXPECT_FALSE(engine.verifiedWorkerGroup());
  engine.shutdownWorker();
  ASSERT_TRUE(waitStopped());
  // Without a verified group the stop can rely on the single process only, and it still has to end
  // it and say so.
  EXPECT_TRUE(engine.shutdownReclaimed());
  EXPECT_NE(lastEvent("worker", "stop").find("group_verified=false"), std::string::npos);
}

TEST_F(EngineTest, AFloodOfStandardErrorIsCopiedAsACappedTail) {
  // Each line has 121 bytes, so 80000 of them make 9680000 bytes before the last line. The marker
  // at the end tells a kept tail from a kept beginning.
  useFakeWorker(kFakePrologue + R"(
reply({"type": "ready"})
line = "noise " * 20 + "\n"
for i in range(80000):
    sys.stderr.write(line)
sys.stderr.write("LAST LINE\n")
sys.stderr.flush()
sys.exit(1)
)");
  auto& engine = make();
  engine.startWorker();
  // Waits for the crash and not for ready, with more real time for writing out the flood.
  ASSERT_TRUE(pumpUntil([&] { return rawValue(dictation_->take.outcome()) == "worker-crashed"; }, 60));
  const std::string copy = readFile(home_ / "data" / "last-error.log");
  EXPECT_LE(copy.size(), EngineWorker::lastErrorTailBytes);
  EXPECT_GT(copy.size(), 0u);
  // The marker is ten bytes long with its newline, so the copy must end exactly with it.
  EXPECT_EQ(copy.substr(copy.size() - 10), "LAST LINE\n");
  struct stat info {};
  ASSERT_EQ(::stat((home_ / "data" / "last-error.log").c_str(), &info), 0);
  // The error text may quote anything the worker printed, so only the owner may read the copy.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The log takes an excerpt with its own, much smaller limit than the file.
  EXPECT_LE(linesWith("context=crash").size(), 20u);
  engine.shutdownWorker();
  waitStopped();
}

TEST_F(EngineTest, AnErrorLogSwappedForALinkIsNotFollowed) {
  // Two files with known content: the one the link will point to, and an earlier copy that has to
  // survive.
  writeFile(home_ / "secret.txt", "private words\n");
  writeFile(home_ / "data" / "last-error.log", "older error\n");
  // The worker replaces its own error log with a link while it runs and then exits, so the engine
  // meets the link when it collects the log after the crash.
  useFakeWorker(kFakePrologue + "log = os.path.join(sys.argv[1], 'worker-error.log')\n"
                                "os.remove(log)\n"
                                "os.symlink('" + (home_ / "secret.txt").string() + "', log)\n"
                                "reply({'type': 'ready'})\n"
                                "sys.exit(1)\n");
  auto& engine = make();
  engine.startWorker();
  ASSERT_TRUE(pumpUntil([&] { return rawValue(dictation_->take.outcome()) == "worker-crashed"; }));
  // The earlier copy is neither overwritten nor emptied when the new log is refused.
  EXPECT_EQ(readFile(home_ / "data" / "last-error.log"), "older error\n");
  for (const auto& line : logLines()) EXPECT_EQ(line.find("private words"), std::string::npos) << line;
  engine.shutdownWorker();
  waitStopped();
}

// The take used to run on the engine's defaults without a word: a broken
// configuration is named once, with its reason, and kept aside.
TEST_F(EngineTest, ABrokenEngineConfigurationIsLoggedOnceAndSetAside) {
  useFakeWorker(kFakePrologue + "reply({'type': 'ready'})\ntime.sleep(600)\n");
  // A named pipe without a writer would block a plain open for reading, so it must be recognised
  // by its type. The other file is regular, but its JSON breaks off after the colon.
  const struct {
    const char* reason;
    std::function<void(const std::filesystem::path&)> plant;
  } cases[] = {
      {"not-regular-file", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"not-a-json-object", [](const std::filesystem::path& file) { writeFile(file, "{\"recognizer\": "); }},
  };
  for (const auto& c : cases) {
    const auto config = home_ / "engine.json";
    // Clears the fixture's own configuration in the first round, so that the broken one can take
    // its place.
    std::filesystem::remove(config);
    // Copies set aside by an earlier round are cleared as well, so each round starts with the same
    // folder.
    for (const auto& entry : std::filesystem::directory_iterator(home_.path())) {
      if (entry.path().filename().string().starts_with("engine.json.unreadable-")) std::filesystem::remove(entry.path());
    }
    c.plant(config);
    auto& engine = make();
    engine.startWorker();
    // Ready in spite of the broken file: the configuration is reported but does not stop the
    // start.
    ASSERT_TRUE(waitReady()) << c.reason;
    engine.shutdownWorker();
    ASSERT_TRUE(waitStopped());
    const auto kept = events("worker", "unreadable-kept");
    std::vector<std::string> mine;
    // The log runs on through both rounds, so the lines are sorted out by reason before they are
    // counted.
    for (const auto& line : kept) {
      if (line.find(std::string("reason=") + c.reason) != std::string::npos) mine.push_back(line);
    }
    ASSERT_EQ(mine.size(), 1u) << c.reason;
    EXPECT_NE(mine[0].find("file=engine.json reason="), std::string::npos) << mine[0];
    // Looks at the entry itself without following a link; the name must be free again after the
    // file was moved away.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(config))) << c.reason;
  }
}

TEST_F(EngineTest, AWorkerThatStopsReadingNeverBlocksTheCaller) {
  // This worker reports ready and then sleeps without reading its input, so the pipe to it fills
  // up.
  useFakeWorker(kFakePrologue + "reply({'type': 'ready'})\ntime.sleep(600)\n");
  auto& engine = make();
  engine.startWorker();
  ASSERT_TRUE(waitReady());
  // 1 MiB is far more than a Linux pipe holds by default, which is 64 KiB, so it can't all be
  // written at once.
  const platform::Json big = {{"id", "BIG"}, {"padding", std::string(1 << 20, 'x')}};
  // True means accepted, not delivered: the line is taken while its rest waits in the queue.
  EXPECT_TRUE(engine.writeWorkerLine(big));
  EXPECT_TRUE(engine.writeWorkerLine({{"id", "after"}}));
  // Shows that the pipe really was full and the two calls above did not just succeed by fitting
  // in.
  EXPECT_GT(engine.pendingInputBytes(), 0u);
  // The stop has to work with unsent lines still queued for a process that won't read them.
  engine.shutdownWorker();
  ASSERT_TRUE(waitStopped());
  EXPECT_TRUE(engine.shutdownReclaimed());
}

TEST_F(EngineTest, AFailedLaunchIsUndoneAndReported) {
  // A sandbox tool that is there but is no program the system can start.
  const auto tool = home_ / "not-a-program";
  // The file has neither a #! line nor a program header, so exec fails with the format error
  // expected at the end.
  writeFile(tool, "neither a script nor an executable\n");
  // The right to execute is needed here; without it the start would fail for a different reason.
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  environment_["VEMO_DICTATION_SANDBOX"] = tool.string();
  auto& engine = make();
  bool completed = false;
  engine.startWorker();
  // Checked without pumping the loop: the failure is known when startWorker returns.
  EXPECT_FALSE(engine.worker());
  EXPECT_FALSE(engine.workerDirectory());
  EXPECT_EQ(rawValue(dictation_->take.outcome()), "worker-start-failed");
  EXPECT_EQ(dictation_->statusLine.base.headline, "Tavrin couldn't start");
  EXPECT_EQ(dictation_->statusLine.base.action, "showSetup");
  EXPECT_EQ(events("worker", "spawn-failed").size(), 1u);
  // The folder made for the launch is removed again, so a failed start leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(home_ / "tmp"));
  EXPECT_FALSE(engine.processingActivity());
  engine.shutdownWorker([&] { completed = true; });
  EXPECT_TRUE(completed);  // nothing to stop: the completion runs at once
  ASSERT_TRUE(engine.startProblem());
  EXPECT_EQ(engine.startProblem()->hint, "Cannot start " + tool.string() + ": Exec format error");
}

// What a start needs and does not find is named before anything is made: the
// status says which program or folder and the system's reason, and no worker
// starts only to exit at once.
TEST_F(EngineTest, AMissingSandboxToolOrEngineIsNamedAndNothingStarts) {
  struct Case {
    const char* variable;
    const char* name;       // under the home
    bool present;           // there, but a file that can't be run
    const char* headline;
    const char* hint;       // before the path
    const char* reason;     // after the path
    const char* logged;
  };
  // Each row breaks one setting. The sandbox row has words before the path, the others begin with
  // the path itself. The last row uses a file that exists but can't be run, which gives another
  // headline, reason and log word than a missing one.
  const std::vector<Case> cases = {
      {"VEMO_DICTATION_SANDBOX", "no-sandbox", false, "The speech engine couldn't start", "No sandbox tool: ",
       ": No such file or directory", "sandbox-missing"},
      {"VEMO_DICTATION_ROOT", "no-engine", false, "The speech engine is missing", "",
       ": No such file or directory", "engine-missing"},
      {"VEMO_DICTATION_PYTHON", "no-python", false, "The speech engine is missing", "",
       ": No such file or directory", "engine-missing"},
      {"VEMO_DICTATION_WORKER", "no-worker.py", false, "The speech engine is missing", "",
       ": No such file or directory", "engine-missing"},
      {"VEMO_DICTATION_PYTHON", "python-not-executable", true, "The speech engine couldn't start", "",
       ": Permission denied", "engine-unusable"},
  };
  // An app config: the layout that names its engine (in bundle mode a missing
  // interpreter or worker means setup has not run, and setup is offered).
  writeFile(home_ / "config.json", "{}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // make adds its defaults to this map and keeps what is there, so without clearing it the
    // broken path of the last round would still be in force.
    environment_.clear();
    const auto path = (home_ / c.name).string();
    // Written without the right to execute, so the system's reason is a refused permission and not
    // a missing file.
    if (c.present) {
      writeFile(path, "#!/bin/sh\n");
      std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    environment_[c.variable] = path;
    environment_["VEMO_DICTATION_CONFIG"] = (home_ / "config.json").string();
    auto& engine = make();
    engine.startWorker();
    EXPECT_FALSE(engine.worker());
    EXPECT_FALSE(engine.workerDirectory());
    // Nothing was made, as opposed to made and removed: the refusal comes before the launch.
    EXPECT_TRUE(std::filesystem::is_empty(home_ / "tmp"));
    // For the first row this gives No sandbox tool:, the path below the home folder, and then the
    // system's words for a missing file.
    const std::string hint = c.hint + path + c.reason;
    EXPECT_EQ(dictation_->statusLine.base.headline, c.headline);
    EXPECT_EQ(dictation_->statusLine.base.hint, hint);
    ASSERT_TRUE(engine.startProblem());
    EXPECT_EQ(engine.startProblem()->hint, hint);
    EXPECT_EQ(rawValue(dictation_->take.outcome()), "worker-start-failed");
    const auto refused = events("worker", "spawn-refused");
    // The log holds the refusals of earlier rounds too, so the newest line is the one to compare.
    ASSERT_FALSE(refused.empty());
    EXPECT_NE(refused.back().find(std::string("reason=") + c.logged + " path=" + path), std::string::npos)
        << refused.back();
  }
  // Checked after the loop, so it covers all rows at once.
  EXPECT_TRUE(events("worker", "spawn").empty());
}

// A line sink stands in for a ready worker with its folder; once it is
// removed with no process running, nothing claims to be ready.
TEST_F(EngineTest, RemovingALineSinkWithoutAWorkerLeavesNoReadyWorker) {
  auto& engine = make();
  std::vector<platform::Json> lines;
  // The second argument is the folder that workerDirectory reports while the sink is in place.
  engine.useLineSink(
      [&](const platform::Json& line) {
        lines.push_back(line);
        return true;
      },
      home_ / "tmp");
  EXPECT_TRUE(engine.workerReady());
  EXPECT_EQ(engine.workerDirectory(), home_ / "tmp");
  EXPECT_TRUE(engine.writeWorkerLine({{"id", "sunk"}}));
  // There is no process to fall back on, so ready state, folder and the ability to write must all
  // go together.
  engine.useLineSink(nullptr);
  EXPECT_FALSE(engine.workerReady());
  EXPECT_FALSE(engine.workerDirectory());
  EXPECT_FALSE(engine.canWriteLines());
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(EngineTest, RefusalsComeBeforeAnyLaunch) {
  auto& engine = make();
  // Three reasons to refuse are tried in turn: a suspended system, low memory, and processes left
  // over from an earlier stop. Each is set up only after the one before was lifted, so it has to
  // work alone.
  dictation_->lifecycle.systemSuspended = true;
  engine.startWorker();
  EXPECT_FALSE(engine.worker());
  dictation_->lifecycle.systemSuspended = false;

  engine.handleMemoryPressure({platform::MemoryPressureLevel::critical});
  EXPECT_TRUE(engine.memoryPressureActive());
  engine.startWorker();
  EXPECT_FALSE(engine.worker());
  // Two starts have been refused so far, yet only one of them leaves an event.
  EXPECT_EQ(events("worker", "spawn-refused").size(), 1u);
  // The expected text goes through the same wording helper, so the test holds on each system whose
  // words it knows.
  EXPECT_EQ(dictation_->statusLine.base.headline, platform::SystemWords::say("Your Mac is low on memory"));
  engine.handleMemoryPressure({platform::MemoryPressureLevel::critical});  // no second pressure line
  engine.handleMemoryPressure({platform::MemoryPressureLevel::warning});
  EXPECT_FALSE(engine.memoryPressureActive());
  const auto pressure = events("memory", "pressure");
  // The rise and the fall; the repeated critical level in between adds nothing.
  ASSERT_EQ(pressure.size(), 2u);
  EXPECT_NE(pressure[1].find("previous=critical"), std::string::npos);
  EXPECT_FALSE(engine.worker());  // falling pressure reloads nothing

  // Memory is fine again at this point, so the refusal below can only come from this mark.
  engine.markUnreclaimed();
  engine.startWorker();
  EXPECT_FALSE(engine.worker());
  EXPECT_EQ(dictation_->statusLine.base.headline, "Tavrin needs a restart");
}

TEST_F(EngineTest, LowMemoryPolicyUnloadsAnIdleWorkerAfterSixtySeconds) {
  auto& engine = make();
  dictation_->preferences.set("memoryPolicy", "low-memory");
  engine.startWorker();
  ASSERT_TRUE(waitReady());
  // An engine that still blocks the settings is busy, and its idle time could not start yet.
  ASSERT_TRUE(pumpUntil([&] { return !engine.blocksSettings(); }));
  // This first call starts the idle time, which is why idleSince can be read right after it.
  engine.evaluateIdleMemory();
  const double idleFrom = *engine.idleSince();
  // Counted from the start of the idle time, not from now, so the clock stands at 59 s of the
  // allowed 60.
  clock_.advance(idleFrom + 59 - clock_.now());
  engine.evaluateIdleMemory();
  EXPECT_TRUE(engine.worker());
  // One heartbeat more has to carry the 59 s to the limit or past it.
  clock_.advance(Dictation::heartbeatInterval);
  dictation_->heartbeat();  // the wired heartbeat runs the idle step
  EXPECT_FALSE(engine.worker());
  // A passing headline: it stays while the process is ending and gives way to Ready once the stop
  // is done.
  EXPECT_EQ(dictation_->statusLine.base.headline, "Model unloaded");
  EXPECT_NE(lastEvent("model", "unload").find("reason=idle-timeout"), std::string::npos);
  ASSERT_TRUE(waitStopped());
  EXPECT_EQ(dictation_->statusLine.base.headline, "Ready");

  // Load brings it back; the first 15 s after the unload cannot unload it again.
  dictation_->perform("loadModelNow");
  ASSERT_TRUE(waitReady());
  // Far beyond both the 15 s pause and the 60 s limit, so the next steps test where the idle time
  // starts.
  clock_.advance(200);
  // The idle time starts with the first of these calls and not with the load, so the 200 s don't
  // count. Repeating the call must not unload the worker either.
  for (int i = 0; i < 3; ++i) engine.evaluateIdleMemory();
  // 59 s after those calls, again just short of the limit, so the worker has to stay.
  clock_.advance(59);
  engine.evaluateIdleMemory();
  EXPECT_TRUE(engine.worker());
  engine.shutdownWorker();
  waitStopped();
}

// No memory policy is set here, so the default one decides what a wake does.
TEST_F(EngineTest, WakeUnderTheWarmPolicyStartsTheWorker) {
  auto& engine = make();
  // Asleep with a take still marked as running: the wake must lift the first and respect the
  // second.
  dictation_->lifecycle.systemSuspended = true;
  dictation_->setChild(true);
  engine.handleWake();
  EXPECT_FALSE(dictation_->lifecycle.systemSuspended);
  EXPECT_FALSE(engine.worker());
  EXPECT_TRUE(engine.wakePreloadPending());  // busy: the intent waits
  // Clearing the mark starts nothing by itself; the call after it looks again and carries out the
  // waiting intent.
  dictation_->setChild(false);
  engine.prewarmAfterWakeIfSafe();
  EXPECT_TRUE(engine.worker());
  EXPECT_FALSE(engine.wakePreloadPending());
  // The postponed attempt and the real one together leave a single line.
  EXPECT_EQ(linesWith("reason=wake").size(), 1u);
  engine.shutdownWorker();
  waitStopped();
}

}  // namespace
}  // namespace tavrin::testing
