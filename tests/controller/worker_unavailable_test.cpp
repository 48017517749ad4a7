// A take stopped when no worker runs and none may start: the recording is
// kept, the take ends at once with "Couldn't type that" (or why the worker
// could not start, when that is known), and no request or deadline is left
// behind.
#include "controller/take_fixture.h"

namespace tavrin::testing {
namespace {

TEST_F(TakeTest, AStopWithNoWorkerAndNoneAllowedToStartKeepsTheRecordingAndEndsTheTake) {
  build(true, true);  // the real worker's road, but none runs yet
  // With the low-memory policy a plain take starts no worker while it records.
  dictation().preferences.set("memoryPolicy", "low-memory");
  dictation().take.setActivationSource("primary");
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  run(1.0);
  ASSERT_FALSE(engine_->worker());
  // Memory runs short mid-take: the take records on, but no worker may start.
  engine_->handleMemoryPressure({platform::MemoryPressureLevel::critical});
  ASSERT_TRUE(dictation().recording());
  dictation().toggle();
  run(0.2);

  EXPECT_EQ(linesWith("model     load reason=on-demand").size(), 1U);
  EXPECT_EQ(linesWith("worker    spawn-refused reason=critical-memory").size(), 1U);
  EXPECT_EQ(linesWith("request   worker-unavailable").size(), 1U);
  EXPECT_TRUE(linesWith("request   submit").empty());
  EXPECT_FALSE(dictation().child());
  EXPECT_EQ(dictation().take.outcome(), TakeOutcome::workerUnavailable);
  EXPECT_EQ(dictation().statusLine.headline, "Couldn't type that");
  EXPECT_EQ(dictation().statusLine.hint, "Your recording is saved. Click to try again");
  EXPECT_EQ(keptRecordings(), 1U);
  EXPECT_EQ(takeFolders(), 0U);
  // No deadline was armed: nothing happens when it would have passed.
  run(1.0);
  clock_.advance(400);
  loop_.drain();
  EXPECT_TRUE(linesWith("request   timeout").empty());
  EXPECT_EQ(dictation().statusLine.headline, "Couldn't type that");
}

// A worker that can't start for a known reason (here the sandbox tool is not
// where the paths name it): the take keeps its recording and says why.
TEST_F(TakeTest, AStopWhoseWorkerCannotStartSaysWhyAndKeepsTheRecording) {
  auto environment = installedEngine();
  const std::string missing = (home_ / "no-sandbox").string();
  environment["VEMO_DICTATION_SANDBOX"] = missing;
  system_.waitForNotifications();
  assemble(make({"tavrin"}, paths(environment)));
  dictation().preferences.set("memoryPolicy", "low-memory");  // no worker starts while it records
  dictation().take.setActivationSource("primary");
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  run(1.0);
  dictation().toggle();
  run(0.2);

  EXPECT_EQ(linesWith("worker    spawn-refused reason=sandbox-missing path=" + missing).size(), 1U);
  EXPECT_EQ(linesWith("request   worker-unavailable").size(), 1U);
  EXPECT_FALSE(dictation().child());
  EXPECT_EQ(dictation().take.outcome(), TakeOutcome::workerUnavailable);
  EXPECT_EQ(dictation().statusLine.headline, "The speech engine couldn't start");
  EXPECT_EQ(dictation().statusLine.hint,
            "No sandbox tool: " + missing + ": No such file or directory · Your recording is saved. Click to try again");
  EXPECT_EQ(dictation().statusLine.action, std::optional<std::string>("manageFailedAudio"));
  EXPECT_EQ(keptRecordings(), 1U);
  EXPECT_EQ(takeFolders(), 0U);
}

}  // namespace
}  // namespace tavrin::testing
