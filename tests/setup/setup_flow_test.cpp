// The setup flow's transitions on the fake runner, its exit-status table on a
// scripted runner, and the download token's masking.
#include <gtest/gtest.h>

#include "selftest/fake_setup_runner.h"
#include "setup/setup_flow.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using platform::Json;

// Fixture files and scripts hold one event per line, so an event must come out without line
// breaks.
std::string line(const Json& event) { return event.dump(); }

// Replays given lines and a given status for the next runs, in order.
class ScriptedRunner final : public SetupProcessRunner {
 public:
  // One run's outcome. The defaults describe a run that starts, prints nothing and exits 0; refuse
  // describes a tool that cannot be started.
  struct Script {
    std::vector<std::string> lines;
    std::int32_t status = 0;
    bool refuse = false;
  };
  std::vector<Script> scripts;
  std::vector<std::vector<std::string>> arguments;
  // Runs to its end before it returns: each line goes to onLine, then the status to onFinished.
  // With no script left it plays the default one. A refused run returns false and calls neither
  // handler, though its arguments are still recorded.
  bool run(const std::string&, const std::vector<std::string>& args, const std::map<std::string, std::string>&,
           const std::string&, LineHandler onLine, FinishedHandler onFinished) override {
    arguments.push_back(args);
    // Copied and taken off the list before the handlers are called. A handler that starts the next
    // run comes back into this method, and must find the next script there, not this one.
    Script script = scripts.empty() ? Script{} : scripts.front();
    if (!scripts.empty()) scripts.erase(scripts.begin());
    if (script.refuse) return false;
    for (const auto& text : script.lines) onLine(text);
    onFinished(script.status);
    return true;
  }
  // Nothing to stop, since a run has already finished by the time run returns.
  void cancel() override {}
};

class SetupFlowTest : public ::testing::Test {
 protected:
  SetupFlowTest() {
    // Points the setup data into the test's own folder, so that a run does not depend on what the
    // machine already has.
    environment_["VEMO_DICTATION_SETUP_DATA"] = (folder_ / "data").string();
  }
  DictationPaths paths() { return DictationPaths(environment_, folder_.path().string(), std::nullopt, std::nullopt); }
  // Writes the events one per line under the name the fake runner looks for. A test changes one
  // step of the standard set by writing that file after standardFixtures.
  void fixture(const std::string& name, const std::vector<Json>& events) {
    std::string text;
    for (const auto& event : events) text += event.dump() + "\n";
    testing::writeFile(folder_ / "fixtures" / name, text);
  }
  void standardFixtures() {
    // The list sits two levels deep in the check's data: an editions object that holds the
    // editions array beside the reason. Lite is available and pro is not, which the first-run test
    // uses to see a choice refused.
    Json editions = {{"editions", Json::array({{{"id", "lite"}, {"available", true}, {"best_fit", true}},
                                               {{"id", "pro"}, {"available", false}}})},
                     {"why", "because"}};
    fixture("check.jsonl", {{{"step", "check.plan"}, {"status", "ok"}, {"detail", "models/lite: install"}},
                            {{"step", "check"}, {"status", "ok"}, {"pct", 100}, {"detail", "done"},
                             {"data", {{"editions", editions}, {"edition", "lite"}}}}});
    // The models command runs twice in a full setup: this file serves the run that reads the
    // licence, models.jsonl the one that downloads.
    fixture("models-license.jsonl",
            {{{"step", "license"}, {"status", "start"}, {"detail", "- point"},
              {"data", {{"attribution", SetupLicense::liteAttribution}}}}});
    fixture("env.jsonl", {{{"step", "env"}, {"status", "ok"}}});
    // The first detail sets the meter: 2.0 MB becomes a total of 2000000, so a megabyte is a
    // million bytes. The hashing line has no sizes; it moves the stage to checking and must leave
    // the total as it was.
    fixture("models.jsonl",
            {{{"step", "models.lite"}, {"status", "progress"}, {"pct", 50},
              {"detail", "downloading m: 1.0 / 2.0 MB, 1.0 MB/s"}},
             {{"step", "models.lite"}, {"status", "progress"}, {"detail", "hashing m"}},
             {{"step", "models"}, {"status", "ok"}}});
    fixture("config.jsonl", {{{"step", "config"}, {"status", "ok"}}});
    fixture("doctor.jsonl", {{{"step", "doctor"}, {"status", "ok"}}});
  }
  // The hooks are set before the caller can start the flow, so that no event is missed. They
  // capture this fixture, so the flow must not outlive the test.
  std::unique_ptr<SetupFlow> flow(std::shared_ptr<SetupProcessRunner> runner) {
    auto made = std::make_unique<SetupFlow>(paths(), std::move(runner));
    made->record = [this](const std::string& event, const DiagnosticFields& fields) {
      records_.push_back(event);
      // Every field's value is kept as text, which lets the token test search what was recorded.
      for (const auto& [key, value] : fields) recordedText_ += key + "=" + value.rendered() + " ";
    };
    made->engineReady = [this] { ++ready_; };
    return made;
  }

  testing::TempDir folder_;
  DictationPaths::Environment environment_;
  std::vector<std::string> records_;
  std::string recordedText_;
  int ready_ = 0;
};

TEST_F(SetupFlowTest, AFirstRunWalksEveryPhase) {
  standardFixtures();
  auto fake = std::make_shared<FakeSetupRunner>(folder_ / "fixtures");
  auto f = flow(fake);
  // The fake runner finishes its runs inside the call, so the check and the licence run are both
  // over when start returns and the flow waits on the licence page.
  f->start();
  EXPECT_EQ(f->phase(), SetupPhase::license);
  EXPECT_EQ(f->state(SetupPhase::check), SetupStepState::done);
  EXPECT_EQ(f->edition(), "lite");
  EXPECT_EQ(f->plan(), std::vector<std::string>{"models/lite: install"});
  EXPECT_EQ(f->liteLicense().origin, "tool");
  EXPECT_FALSE(f->chooseEdition("pro"));  // not available
  EXPECT_TRUE(f->chooseEdition("lite"));
  // install returns the reason when it refuses the input and nothing when it accepts it. The two
  // refusals must not start a run: the six commands counted at the end leave no room for one.
  EXPECT_EQ(f->install(false, false, std::nullopt), "Agree to the model licence to continue.");
  EXPECT_EQ(f->install(true, false, std::string("short")), "That does not look like a Hugging Face token.");
  EXPECT_EQ(f->install(true, false, std::nullopt), std::nullopt);
  EXPECT_EQ(ready_, 1);
  EXPECT_EQ(f->phase(), SetupPhase::permissions);
  EXPECT_EQ(f->state(SetupPhase::model), SetupStepState::done);
  EXPECT_EQ(f->meter().total(), 2000000);
  EXPECT_EQ(f->installStage(), SetupInstallStage::checking);
  f->continuePermissions();
  EXPECT_EQ(f->phase(), SetupPhase::done);
  std::vector<std::string> commands;
  // The flow's command lines carry the command at index 3, one place later than the short ones in
  // the fake runner's own test.
  for (const auto& call : fake->calls) commands.push_back(call.arguments.at(3));
  // Models comes twice, first for the licence and then, after env, for the download.
  EXPECT_EQ(commands, (std::vector<std::string>{"check", "models", "env", "models", "config", "doctor"}));
  EXPECT_EQ(records_.back(), "done");
}

// The failure text, and the last line "Show details" shows: the tool's own
// error line when it printed one, else its plain output and the failure.
TEST_F(SetupFlowTest, ExitStatusTable) {
  struct Case {
    const char* name;
    ScriptedRunner::Script script;
    std::string error;
    std::string shown;
  };
  const Json errorEvent = {{"step", "models.lite"}, {"status", "error"}, {"detail", "disk full"}};
  const std::string licence =
      "The setup tool did not receive the licence agreement (exit 2). Go back to Model licence and agree.";
  const std::string cannotStart = "Could not start the setup tool (/usr/bin/python3).";
  // Status and final event both have to be good. Exit 3 fails although the last event was ok, and
  // exit 0 fails when the last event was an error; in both the event's detail is the text. Exit 2
  // has its own message when the tool was silent, but 130, a process ended by signal 2, must not
  // be taken for it. With plain output alone, the last line is trimmed and used. Exit 127 reads
  // the same as a refused start.
  const Case cases[] = {
      {"silent 2", {{}, 2}, licence, "\u2717 models \u00B7 " + licence},
      {"2 after an error", {{line(errorEvent)}, 2}, "disk full", "\u2717 models.lite \u00B7 disk full"},
      {"a signal is not 2", {{}, 128 + 2}, "The setup tool stopped (exit 130) without a message.",
       "\u2717 models \u00B7 The setup tool stopped (exit 130) without a message."},
      {"ok final but exit 3", {{line({{"step", "models"}, {"status", "ok"}, {"detail", "fine"}})}, 3}, "fine",
       "\u2713 models \u00B7 fine"},
      {"exit 0 with an error final", {{line({{"step", "models"}, {"status", "error"}, {"detail", "bad"}})}, 0}, "bad",
       "\u2717 models \u00B7 bad"},
      {"raw tail", {{"Traceback", "  boom  "}, 1}, "boom", "boom"},
      {"cannot start", {{}, 0, true}, cannotStart, "\u2717 models \u00B7 " + cannotStart},
      {"tool says 127", {{}, 127}, cannotStart, "\u2717 models \u00B7 " + cannotStart},
  };
  for (const auto& c : cases) {
    auto runner = std::make_shared<ScriptedRunner>();
    // The scripts are used up in order: check, the licence run, which ends in 2 because nobody has
    // agreed yet, env, and then the case itself. A missing or extra entry would hand the case to
    // another step than the model download.
    runner->scripts = {{{line({{"step", "check"}, {"status", "ok"}, {"data", {{"edition", "lite"}}}})}, 0},
                       {{line({{"step", "license"}, {"status", "start"}})}, 2},
                       {{line({{"step", "env"}, {"status", "ok"}})}, 0},
                       c.script};
    auto f = flow(runner);
    f->start();
    f->install(true, false, std::nullopt);
    EXPECT_EQ(f->state(SetupPhase::model), SetupStepState::failed) << c.name;
    EXPECT_EQ(f->errorText(), c.error) << c.name;
    EXPECT_FALSE(f->running());
    ASSERT_FALSE(f->activity().empty()) << c.name;
    EXPECT_EQ(f->activity().back(), c.shown) << c.name;
  }
}

// A tool that dies before its first event (its module is missing) still
// leaves its words in the details.
TEST_F(SetupFlowTest, ACheckThatDiesBeforeItsFirstEventShowsWhy) {
  auto runner = std::make_shared<ScriptedRunner>();
  runner->scripts = {{{"Traceback (most recent call last):", "ModuleNotFoundError: No module named 'setup'"}, 1}};
  auto f = flow(runner);
  f->start();
  EXPECT_EQ(f->state(SetupPhase::check), SetupStepState::failed);
  // The tool's own two lines are the whole activity: where there is plain output, no failure line
  // is added after it, unlike the silent cases in the table above.
  EXPECT_EQ(f->activity(), (std::vector<std::string>{"Traceback (most recent call last):",
                                                     "ModuleNotFoundError: No module named 'setup'"}));
}

TEST_F(SetupFlowTest, PauseAndResumeRunTheDownloadAgain) {
  standardFixtures();
  auto fake = std::make_shared<FakeSetupRunner>(folder_ / "fixtures");
  // Keeps the download open like a slow one, so there is a run to cancel after install returns.
  fake->hold = "models";
  auto f = flow(fake);
  f->start();
  f->install(true, false, std::nullopt);
  ASSERT_TRUE(fake->holding());
  f->cancelDownload();
  EXPECT_TRUE(f->paused());
  EXPECT_EQ(f->detail(), SetupFlow::pausedMessage);
  // Pausing puts the step back to pending and not to failed, so it can be run again.
  EXPECT_EQ(f->state(SetupPhase::model), SetupStepState::pending);
  f->cancelDownload();  // nothing runs
  // The second cancel did not reach the runner: the count is still that of the first.
  EXPECT_EQ(fake->cancels, 1);
  // Released before resuming, or the new run would be held as well and the flow would not get past
  // the download.
  fake->hold.reset();
  f->resumeDownload();
  EXPECT_EQ(f->phase(), SetupPhase::permissions);
}

// A tool that floods the plan keeps the first lines, each of readable length.
TEST_F(SetupFlowTest, AFloodOfPlanLinesIsBounded) {
  ScriptedRunner::Script check;
  const std::string wide(5000, 'p');
  for (int i = 0; i < 20000; ++i) {
    // Only the first line is overlong, so the cut in length and the cut in number are checked
    // apart.
    check.lines.push_back(line({{"step", "check.plan"}, {"status", "ok"}, {"detail", i == 0 ? wide : "line " + std::to_string(i)}}));
  }
  check.lines.push_back(line({{"step", "check"}, {"status", "ok"}, {"pct", 100}, {"detail", "done"}}));
  auto runner = std::make_shared<ScriptedRunner>();
  runner->scripts = {check};
  auto f = flow(runner);
  f->start();
  ASSERT_EQ(f->plan().size(), SetupFlow::planLimit);
  // The text is plain ASCII, where one byte is one scalar, so substr cuts at the same place as the
  // flow.
  EXPECT_EQ(f->plan().front(), wide.substr(0, SetupFlow::planLineScalars));
  EXPECT_EQ(f->plan().back(), "line " + std::to_string(SetupFlow::planLimit - 1));
  EXPECT_LE(f->activity().size(), SetupFlow::activityLimit);
}

TEST_F(SetupFlowTest, AConfigConflictIsReplacedOnceAfterConfirmation) {
  standardFixtures();
  fixture("config-1.jsonl", {{{"step", "config"}, {"status", "error"}, {"detail", "engine.json already exists with different content"}}});
  // The fake takes config-1 for the first config run and falls back to config.jsonl for the
  // second, which has no file of its own number. This file would make a third run fail, so
  // reaching permissions shows that one replacement was enough.
  fixture("config-3.jsonl", {{{"step", "config"}, {"status", "error"}, {"detail", "engine.json already exists with different content"}}});
  auto fake = std::make_shared<FakeSetupRunner>(folder_ / "fixtures");
  auto f = flow(fake);
  int asked = 0;
  // Counts the question and answers yes in one expression; the count is at least 1 by the time it
  // is compared.
  f->confirmReplace = [&](const std::string&) { return ++asked > 0; };
  f->start();
  f->install(true, false, std::nullopt);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(f->phase(), SetupPhase::permissions);
  // The doctor run comes last, so the repeated config run is the one before it.
  const auto& forced = fake->calls[fake->calls.size() - 2].arguments;
  EXPECT_NE(std::find(forced.begin(), forced.end(), "--force"), forced.end());
}

// The replace question waits for the person while the run loop goes on: an
// answer that comes after the flow moved on (a new check started) starts
// nothing and leaves the new run's state as it is.
TEST_F(SetupFlowTest, AConfigConflictAnsweredAfterTheFlowMovedOnStartsNothing) {
  standardFixtures();
  fixture("config-1.jsonl", {{{"step", "config"}, {"status", "error"}, {"detail", "engine.json already exists with different content"}}});
  auto fake = std::make_shared<FakeSetupRunner>(folder_ / "fixtures");
  auto f = flow(fake);
  std::size_t callsAtQuestion = 0;
  // Starts the check again from inside the question, before answering. The count is taken first,
  // so that the new check is the one call beyond it, and yes is the answer that would do harm if
  // the flow still acted on it.
  f->confirmReplace = [&](const std::string&) {
    callsAtQuestion = fake->calls.size();
    // The new check must stay open: if it finished, the flow would go on to further runs and the
    // call count below would prove nothing.
    fake->hold = "check";
    f->start();
    return true;
  };
  f->start();
  f->install(true, false, std::nullopt);
  // Still zero if the question was not asked at all, in which case the checks after it would mean
  // little.
  ASSERT_GT(callsAtQuestion, 0U);
  // Only the new check runs, once, and still runs.
  ASSERT_EQ(fake->calls.size(), callsAtQuestion + 1);
  EXPECT_EQ(fake->calls.back().arguments.at(3), "check");
  EXPECT_TRUE(f->running());
  EXPECT_NE(f->state(SetupPhase::config), SetupStepState::failed);
  EXPECT_NE(std::find(records_.begin(), records_.end(), "config-replace"), records_.end());
}

TEST_F(SetupFlowTest, AnEchoedTokenLeavesNoTrace) {
  const std::string token = "hf_verysecret42";
  standardFixtures();
  // The check picks pro by itself here, so the test needs no chooseEdition before the download
  // that takes a token.
  fixture("check.jsonl", {{{"step", "check"}, {"status", "ok"},
                           {"data", {{"edition", "pro"}, {"editions", {{"editions", Json::array({{{"id", "pro"}, {"available", true}}})}}}}}}});
  // The token comes back in three ways, each kept in a different place: a plain line, the error of
  // a sub-step and the final error that becomes the failure text.
  testing::writeFile(folder_ / "fixtures" / "models.jsonl",
                     "debug: token " + token + "\n" +
                         line({{"step", "models.flex"}, {"status", "error"}, {"detail", "token " + token + " refused"}}) +
                         "\n" + line({{"step", "models"}, {"status", "error"}, {"detail", "401 for " + token}}) + "\n");
  auto fake = std::make_shared<FakeSetupRunner>(folder_ / "fixtures");
  auto f = flow(fake);
  int cleared = 0;
  f->tokenCleared = [&] { ++cleared; };
  f->start();
  // Pasted with spaces and a newline around it; the environment below must hold the trimmed token.
  // No message comes back although the download fails, since the return value speaks for the input
  // alone.
  EXPECT_EQ(f->install(true, false, "  " + token + "\n"), std::nullopt);
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(f->hasToken());
  // Joins the places where the flow keeps text, from messages and activity to the last launch's
  // arguments and environment, so that one search covers them.
  std::string everything = f->errorText().value_or("") + f->lastError() + f->detail() + recordedText_;
  for (const auto& text : f->activity()) everything += text;
  for (const auto& text : f->rawTail()) everything += text;
  for (const auto& arg : f->lastLaunch()->arguments) everything += arg;
  for (const auto& [key, value] : f->lastLaunch()->environment) everything += key + value;
  EXPECT_EQ(everything.find(token), std::string::npos);
  // Without this, a flow that simply threw the texts away would pass; the marker shows that they
  // were kept and masked.
  EXPECT_NE(everything.find("[token]"), std::string::npos);
  // Counts the runs that were given the token. There must be one, a models run, although models
  // also ran for the licence, and the token must not be among the arguments of any run.
  int carrying = 0;
  for (const auto& call : fake->calls) {
    for (const auto& arg : call.arguments) EXPECT_EQ(arg.find(token), std::string::npos);
    if (call.environment.count("HF_TOKEN") != 0) {
      ++carrying;
      EXPECT_EQ(call.environment.at("HF_TOKEN"), token);
      EXPECT_EQ(call.arguments.at(3), "models");
    }
  }
  EXPECT_EQ(carrying, 1);
  // A failed direct download returns to the licence page for a fresh token.
  f->retry();
  // The token was cleared once the run had it, so the flow cannot simply download again.
  EXPECT_EQ(f->phase(), SetupPhase::license);
}

TEST_F(SetupFlowTest, CommandLinesFollowTheChoices) {
  auto f = flow(std::make_shared<ScriptedRunner>());
  // Asked before start, with no edition chosen: the edition option is left out, not passed empty,
  // and punctuation is declined outright.
  auto args = f->arguments("config");
  EXPECT_NE(std::find(args.begin(), args.end(), "--no-punctuation"), args.end());
  EXPECT_EQ(std::find(args.begin(), args.end(), "--edition"), args.end());
  auto env = f->environment("models");
  EXPECT_EQ(env.count("HF_TOKEN"), 0u);
  EXPECT_EQ(env.count("TMPDIR"), 0u);
  // The exact size makes the test fail when a variable is added or passed on from outside. TMPDIR
  // is absent because the fixture's environment does not set it.
  EXPECT_EQ(env.size(), 7u);
  EXPECT_EQ(f->launcher().first, "/usr/bin/python3");
}

TEST(FakeSetupRunnerTest, NumbersFixturesAndHoldsRuns) {
  testing::TempDir folder;
  testing::writeFile(folder / "config-1.jsonl", line({{"step", "config"}, {"status", "ok"}}) + "\n");
  testing::writeFile(folder / "config.jsonl", line({{"step", "config"}, {"status", "start"}}) + "\n");
  // The first line is no event and does not count towards the status.
  testing::writeFile(folder / "models.jsonl", "a\n" + line({{"step", "license"}, {"status", "start"}}) + "\n");
  FakeSetupRunner fake(folder.path());
  std::vector<int> statuses;
  auto run = [&](std::vector<std::string> args) {
    return fake.run("/usr/bin/python3", args, {}, "/", [](const std::string&) {},
                    [&](std::int32_t status) { statuses.push_back(status); });
  };
  // Too short to hold a command, so the run is refused. It is still recorded as a call, but no
  // status is reported for it.
  EXPECT_FALSE(run({"-m"}));
  EXPECT_EQ(fake.calls.size(), 1u);
  EXPECT_TRUE(run({"-m", SetupFlow::moduleName, "config"}));
  EXPECT_TRUE(run({"-m", SetupFlow::moduleName, "config"}));
  EXPECT_TRUE(run({"-m", SetupFlow::moduleName, "models", "--accept-license"}));
  EXPECT_TRUE(run({"-m", SetupFlow::moduleName, "doctor"}));
  // The first config run reads config-1 and ends ok, giving 0. The second falls back to
  // config.jsonl, whose event is a bare start, giving 1. A licence start gives 2, and doctor,
  // which has no fixture, gives 1.
  EXPECT_EQ(statuses, (std::vector<int>{0, 1, 2, 1}));
  fake.hold = "models";
  EXPECT_TRUE(run({"-m", SetupFlow::moduleName, "models", "--accept-license"}));
  EXPECT_TRUE(fake.holding());
  // A held run reports no status until it is cancelled; then its finished handler gets 15.
  fake.cancel();
  EXPECT_FALSE(fake.holding());
  EXPECT_EQ(statuses.back(), 15);
  EXPECT_EQ(fake.cancels, 1);
}

}  // namespace
}  // namespace tavrin
