// The setup tool runner on real children: lines and their order, the status
// of an exit or a signal, the replaced environment, the line cut, and cancel
// against children that ignore SIGTERM or leave a grandchild on the pipes.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "platform/run_loop.h"
#include "setup/setup_process.h"

namespace tavrin {
namespace {

// Holds what one run reported. An empty status means the finish callback has not fired yet, and
// linesAfterFinish records a breach of the order rule that every line comes before the status.
struct Outcome {
  std::vector<std::string> lines;
  std::optional<int> status;
  bool linesAfterFinish = false;
};

class SetupProcessTest : public ::testing::Test {
 protected:
  // Both callbacks write into outcome_, so it must be reset before another run: a status left from
  // the last one would mark each new line as late and end waitForFinish at once.
  bool start(SetupProcess& runner, const std::string& script, std::map<std::string, std::string> environment = {}) {
    return runner.run("/bin/sh", {"-c", script}, environment, "/", [this](const std::string& line) {
      if (outcome_.status) outcome_.linesAfterFinish = true;
      outcome_.lines.push_back(line);
    }, [this](std::int32_t status) { outcome_.status = status; });
  }
  // Turns the main run loop until the status arrives or the time is up. Callers assert the result,
  // because a timeout leaves the status empty.
  bool waitForFinish(double seconds) {
    return platform::RunLoop::main().runUntil([this] { return outcome_.status.has_value(); }, seconds);
  }
  double elapsedSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Outcome outcome_;
};

TEST_F(SetupProcessTest, DeliversLinesOfBothPipesThenTheStatus) {
  struct Case {
    const char* script;
    std::vector<std::string> lines;
    int status;
  };
  // Text after the last line feed still counts as a line, an empty line in the middle is kept, and
  // a carriage return stays in the text. Octal 377 is the byte 0xFF, which UTF-8 never uses, so it
  // comes back as U+FFFD. A death by signal reads as 128 plus the signal number: SIGINT is 2,
  // giving 130, and SIGKILL is 9, giving 137.
  const Case cases[] = {
      {"printf 'one\\ntwo'", {"one", "two"}, 0},
      {"printf 'a\\n\\nb\\n'", {"a", "", "b"}, 0},
      {"printf 'a\\r\\n'", {"a\r"}, 0},
      {"printf 'err\\n' >&2; exit 3", {"err"}, 3},
      {"printf 'bad \\377\\n'", {"bad \uFFFD"}, 0},
      {"kill -INT $$", {}, 130},
      {"kill -KILL $$", {}, 137},
      {"read x; echo \"[$x]\"", {"[]"}, 0},  // standard input is the null device
  };
  for (const auto& c : cases) {
    outcome_ = {};
    SetupProcess runner;
    ASSERT_TRUE(start(runner, c.script)) << c.script;
    ASSERT_TRUE(waitForFinish(10)) << c.script;
    EXPECT_EQ(outcome_.lines, c.lines) << c.script;
    EXPECT_EQ(outcome_.status, c.status) << c.script;
    EXPECT_FALSE(outcome_.linesAfterFinish);
    EXPECT_FALSE(runner.busy());
  }
}

TEST_F(SetupProcessTest, TheEnvironmentIsReplacedAndAMissingToolDoesNotStart) {
  SetupProcess runner;
  ASSERT_TRUE(start(runner, "env | sort", {{"ONLY", "this"}}));
  ASSERT_TRUE(waitForFinish(10));
  std::erase_if(outcome_.lines, [](const std::string& line) {
    // The shell adds its own few variables.
    return line.rfind("PWD=", 0) == 0 || line.rfind("SHLVL=", 0) == 0 || line.rfind("_=", 0) == 0;
  });
  EXPECT_EQ(outcome_.lines, std::vector<std::string>{"ONLY=this"});

  outcome_ = {};
  // The first call names a missing program, the second a real program with a missing working
  // directory. Both must fail through the return value alone, without either callback.
  bool called = false;
  EXPECT_FALSE(runner.run("/nonexistent/tool", {}, {}, "/", [&](const std::string&) { called = true; },
                          [&](std::int32_t) { called = true; }));
  EXPECT_FALSE(runner.run("/bin/sh", {}, {}, "/nonexistent-folder", [&](const std::string&) { called = true; },
                          [&](std::int32_t) { called = true; }));
  // Lets anything queued on the loop run first, so a callback posted late by a failed start would
  // still be caught.
  platform::RunLoop::main().drain();
  EXPECT_FALSE(called);
  runner.cancel();  // nothing runs: nothing happens
}

TEST_F(SetupProcessTest, ALineWithoutALineFeedIsCutAtOneMebibyte) {
  SetupProcess runner;
  // No line feed is ever written. With a limit of 1,048,576 bytes, the 2,500,000 bytes arrive as
  // two full pieces and a rest of 402,848, which the end of the output releases. The three sizes
  // add up to the input, so the cut loses nothing.
  ASSERT_TRUE(start(runner, "head -c 2500000 /dev/zero | tr '\\000' a"));
  ASSERT_TRUE(waitForFinish(20));
  ASSERT_EQ(outcome_.lines.size(), 3u);
  EXPECT_EQ(outcome_.lines[0].size(), SetupProcess::lineLimit);
  EXPECT_EQ(outcome_.lines[1].size(), SetupProcess::lineLimit);
  EXPECT_EQ(outcome_.lines[2].size(), 2500000 - 2 * SetupProcess::lineLimit);
}

TEST_F(SetupProcessTest, AGrandchildOnThePipesDelaysTheEnd) {
  SetupProcess runner;
  const auto started = std::chrono::steady_clock::now();
  // The shell exits right after "early", but the background subshell still holds the pipes. The
  // status has to wait for them, or "late" would be lost or come after the finish. The 0.5 second
  // floor leaves some slack under the 0.6 second sleep.
  ASSERT_TRUE(start(runner, "(sleep 0.6; echo late) & echo early"));
  ASSERT_TRUE(waitForFinish(10));
  EXPECT_GE(elapsedSince(started), 0.5);
  EXPECT_EQ(outcome_.lines, (std::vector<std::string>{"early", "late"}));
}

// A tool that starts a child on its own output and exits: the run ends with
// the tool's own status soon after, not when the child lets go.
TEST_F(SetupProcessTest, AChildLeftOnTheOutputEndsTheRunSoonAfterTheTool) {
  SetupProcess runner(SetupProcess::Timings{3.0, 2.0, 0.5});
  const auto started = std::chrono::steady_clock::now();
  // The script prints the process id of its sleep so that the test can end that child itself.
  ASSERT_TRUE(start(runner, "sleep 60 & echo \"child $!\"; echo done; exit 0"));
  // Kept in a variable and asserted after the kill: a failed ASSERT returns from the test at once
  // and would leave the sleep running for a minute.
  const bool ended = waitForFinish(15);
  if (!outcome_.lines.empty() && outcome_.lines[0].rfind("child ", 0) == 0) {
    ::kill(std::stoi(outcome_.lines[0].substr(6)), SIGKILL);
  }
  ASSERT_TRUE(ended) << "the run waited on the child";
  // Far below the 60 seconds of the sleep, so waiting for the child to let go cannot pass.
  EXPECT_LT(elapsedSince(started), 10.0);
  EXPECT_EQ(outcome_.status, 0);
  ASSERT_EQ(outcome_.lines.size(), 2u);
  EXPECT_EQ(outcome_.lines[1], "done");
  EXPECT_FALSE(runner.busy());
}

TEST_F(SetupProcessTest, CancelEndsStubbornToolsWithinItsBound) {
  struct Case {
    const char* name;
    const char* script;
    int status;
  };
  // The escaped grandchild leaves the group and keeps the pipes; the tool itself exits 0.
  const Case cases[] = {
      {"polite", "echo up; exec sleep 30", 128 + 15},
      {"ignores SIGTERM", "trap '' TERM; echo up; while :; do sleep 0.05; done", 128 + 9},
      {"grandchild in the group", "sleep 30 & echo up; wait", 128 + 15},
      {"grandchild outside the group", "setsid sleep 4 & echo up; exit 0", -1},
  };
  for (const auto& c : cases) {
    outcome_ = {};
    SetupProcess runner(SetupProcess::Timings{0.3, 0.3});
    ASSERT_TRUE(start(runner, c.script)) << c.name;
    // Cancelling before the first line could hit the shell before its trap is set, and the
    // stubborn case would then end with 143.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([this] { return !outcome_.lines.empty(); }, 10)) << c.name;
    const auto cancelled = std::chrono::steady_clock::now();
    runner.cancel();
    runner.cancel();  // a second cancel changes nothing
    ASSERT_TRUE(waitForFinish(5)) << c.name;
    // Longer than the two 0.3 second timings together, yet shorter than the 4 second sleep outside
    // the group, so that case cannot pass by outlasting its grandchild.
    EXPECT_LT(elapsedSince(cancelled), 2.0) << c.name;
    if (c.status >= 0) {
      EXPECT_EQ(outcome_.status, c.status) << c.name;
    }
  }
}

TEST_F(SetupProcessTest, CancelAllReachesEveryRunnerAndDestroyingARunnerSilencesIt) {
  Outcome first;
  Outcome second;
  SetupProcess a(SetupProcess::Timings{0.3, 0.3});
  SetupProcess b(SetupProcess::Timings{0.3, 0.3});
  int up = 0;
  ASSERT_TRUE(a.run("/bin/sh", {"-c", "echo up; exec sleep 30"}, {}, "/", [&](const std::string&) { ++up; },
                    [&](std::int32_t s) { first.status = s; }));
  ASSERT_TRUE(b.run("/bin/sh", {"-c", "trap '' TERM; echo up; while :; do sleep 0.05; done"}, {}, "/",
                    [&](const std::string&) { ++up; }, [&](std::int32_t s) { second.status = s; }));
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return up == 2; }, 10));
  EXPECT_TRUE(SetupProcess::anyBusy());
  // One static call ends both runners and returns after their finish callbacks have run: the
  // polite child gives 128 + 15 = 143, the one that ignores SIGTERM gives 128 + 9 = 137.
  EXPECT_TRUE(SetupProcess::cancelAllAndWait(5));
  EXPECT_EQ(first.status, 143);
  EXPECT_EQ(second.status, 137);

  bool called = false;
  {
    SetupProcess gone;
    ASSERT_TRUE(gone.run("/bin/sh", {"-c", "echo hi"}, {}, "/", [&](const std::string&) { called = true; },
                         [&](std::int32_t) { called = true; }));
  }
  // The condition is never true, so the loop turns for the full half second. That gives the output
  // and exit of the destroyed runner's child time to show up if they were still delivered.
  platform::RunLoop::main().runUntil([] { return false; }, 0.5);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavrin
