// The synthetic check's failures and its hold on `testing`, with fake take hooks.
#include <gtest/gtest.h>

#include <filesystem>

#include "../text/text_test_support.h"
#include "controller/synthetic_check.h"
#include "platform/run_loop.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Stands in for the application around the check: the hooks write into these fields and the tests
// read them. The hooks capture `this`, so a `Fake` must stay in place and outlive its check; the
// tests declare it first for that reason.
struct Fake {
  testing::TempDir worker;
  testing::CapturedLog log;
  bool testing = false;
  bool pending = false;
  // Empty until the check sets it, which lets a test wait for the first outcome; the `outcome`
  // hook reports the empty state as `idle`.
  std::optional<TakeOutcome> outcome;
  std::string headline;
  std::string hint;
  int stops = 0;
  bool editorRunning = true;
  // Ends with status 0 and writes no file, so a test that keeps this default gets no audio.
  SpeechCommand command{"/bin/true", {}, std::nullopt};

  SyntheticCheck::Hooks hooks() {
    SyntheticCheck::Hooks h;
    h.log = &log.log();
    h.showStatus = [this](const std::string& line, const std::string& detail, StatusTone,
                          const std::optional<std::string>&) {
      headline = line;
      hint = detail;
    };
    h.setOutcome = [this](TakeOutcome value) { outcome = value; };
    h.outcome = [this] { return outcome.value_or(TakeOutcome::idle); };
    h.setTesting = [this](bool value) { testing = value; };
    h.setPending = [this](bool value) { pending = value; };
    h.pending = [this] { return pending; };
    h.workerDirectory = [this] { return std::optional<fs::path>(worker.path()); };
    // Only counts the hand-over of the audio. No take follows, so a test plays the rest itself: it
    // sets `outcome` and calls `pasteSent`, `processingEnded` and the like.
    h.stopWithAudio = [this](const platform::RunningApplication&, const fs::path&, const fs::path&) { ++stops; };
    h.lastLatency = [] { return 0.5; };
    h.stopToPaste = [] { return 0.6; };
    // Reads `editorRunning` at the time of the call, so a test can make the window appear between
    // two runs of one check.
    h.textWindow = [this]() -> std::optional<platform::RunningApplication> {
      if (!editorRunning) return std::nullopt;
      return platform::RunningApplication{77, "org.xfce.mousepad", "Mousepad"};
    };
    // Puts the take's audio path where an argument is exactly "AUDIO", in a copy, so `command`
    // still has the placeholder for the next run. For `sh -c` the argument after the script is
    // `$0`, which is how `printf RIFF > "$0"` leaves a four-byte file at that path.
    h.speech = [this](const SyntheticFixture&, const fs::path& audio) {
      SpeechCommand c = command;
      for (auto& argument : c.arguments)
        if (argument == "AUDIO") argument = audio.string();
      return c;
    };
    return h;
  }
};

// The check goes on after `run()` returns, so the main loop has to turn for its speech tool's end
// to arrive. Waits at most 10 seconds, and the callers assert the result so that a timeout fails
// the test.
bool settle(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done, 10.0); }

TEST(SyntheticCheckTest, EachFailureSetsItsOutcomeAndReleasesTesting) {
  struct Case {
    const char* name;
    SpeechCommand command;
    TakeOutcome expected;
    const char* headline;
  };
  // A tool that cannot be started is a setup failure. One that starts and then fails, or ends well
  // without a file, is a synthesis failure.
  const std::vector<Case> cases = {
      {"tool missing", {"/usr/bin/no-such-speech-tool", {}, std::nullopt}, TakeOutcome::testSetupFailed, "Test failed"},
      {"tool fails", {"/bin/false", {}, std::nullopt}, TakeOutcome::testSynthesisFailed, "Test failed"},
      {"no file written", {"/bin/true", {}, std::nullopt}, TakeOutcome::testSynthesisFailed, "Test failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake fake;
    fake.command = c.command;
    SyntheticCheck check({true, false, false}, fake.hooks());
    check.run();
    ASSERT_TRUE(settle([&] { return fake.outcome.has_value(); }));
    EXPECT_EQ(*fake.outcome, c.expected);
    EXPECT_EQ(fake.headline, c.headline);
    EXPECT_FALSE(fake.testing);
    EXPECT_FALSE(check.running());
    // Without audio the check must never reach the take.
    EXPECT_EQ(fake.stops, 0);
    EXPECT_TRUE(fs::is_empty(fake.worker.path()));  // the take folder went too
  }
}

// A speech tool can end well and write nothing (espeak-ng does with a path it
// cannot take): the log says which voice left what, or the check fails blind.
TEST(SyntheticCheckTest, AVoiceThatWroteNothingIsNamedInTheLog) {
  struct Case {
    const char* name;
    SpeechCommand command;
    const char* logged;
  };
  // A missing file and an empty one both log `bytes=0`; the status tells them apart from a tool
  // that failed.
  const std::vector<Case> cases = {
      {"ends well, writes nothing", {"/bin/true", {}, std::nullopt}, "status=0 bytes=0"},
      {"writes an empty file", {"/bin/sh", {"-c", ": > \"$0\"", "AUDIO"}, std::nullopt}, "status=0 bytes=0"},
      {"fails", {"/bin/false", {}, std::nullopt}, "status=1 bytes=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake fake;
    fake.command = c.command;
    SyntheticCheck check({true, false, false}, fake.hooks());
    check.run();
    ASSERT_TRUE(settle([&] { return fake.outcome.has_value(); }));
    const std::string log = fake.log.text();
    const auto line = log.find("test synthesis-failed ");
    ASSERT_NE(line, std::string::npos) << log;
    // Cuts out the one log line, so that the parts looked for below must stand together in it.
    // Without a closing newline the cut runs to the end of the log.
    const std::string entry = log.substr(line, log.find('\n', line) - line);
    // The voice is the tool's file name and then the voice name, such as "true Samantha" for
    // `/bin/true`.
    EXPECT_NE(entry.find(std::string("voice=\"") + fs::path(c.command.executable).filename().string() + " Samantha\""),
              std::string::npos) << entry;
    EXPECT_NE(entry.find(c.logged), std::string::npos) << entry;
    EXPECT_NE(entry.find("fixture=English"), std::string::npos) << entry;
  }
}

// The check types into the text window that is there and names it.
TEST(SyntheticCheckTest, TheCheckNamesTheTextWindowItTypesInto) {
  Fake fake;
  fake.command = {"/bin/sh", {"-c", "printf RIFF > \"$0\"", "AUDIO"}, std::nullopt};
  SyntheticCheck check({true, false, false}, fake.hooks());
  check.run();
  // Read before the loop turns: the window is named as soon as `run()` returns, while the speech
  // is still to come.
  EXPECT_EQ(fake.headline, "Testing in Mousepad");
  EXPECT_EQ(fake.hint, "The test types into Mousepad");
  ASSERT_TRUE(settle([&] { return fake.stops == 1; }));
  EXPECT_NE(fake.log.text().find("test target app=org.xfce.mousepad fixture=English"), std::string::npos)
      << fake.log.text();
}

TEST(SyntheticCheckTest, WithoutTheEditorNothingOfTheTakeChanges) {
  Fake fake;
  fake.editorRunning = false;
  SyntheticCheck check({true, false, false}, fake.hooks());
  check.run();
  // No waiting here, because a missing window is settled within `run()` itself.
  EXPECT_EQ(fake.outcome, TakeOutcome::testTargetUnavailable);
  EXPECT_EQ(fake.headline, "Test needs a text window");
  EXPECT_FALSE(fake.testing);
  EXPECT_TRUE(fs::is_empty(fake.worker.path()));
}

TEST(SyntheticCheckTest, TheMissingEditorStandsUntilTheCheckRunsAgain) {
  Fake fake;
  fake.editorRunning = false;
  std::optional<std::string> standing;
  auto hooks = fake.hooks();
  // With these hooks set, the missing window goes to `hold` and not to `showStatus`, which is why
  // the headline stays empty below.
  hooks.problem.hold = [&standing](const std::string& line, const std::string&, StatusTone,
                                   const std::optional<std::string>&) { standing = line; };
  hooks.problem.clear = [&standing] { standing.reset(); };
  SyntheticCheck check({true, false, false}, std::move(hooks));
  check.run();
  EXPECT_EQ(standing, std::optional<std::string>("Test needs a text window"));
  EXPECT_EQ(fake.headline, "");  // not a transient status

  fake.editorRunning = true;
  check.run();
  EXPECT_EQ(standing, std::nullopt);
  // The default command leaves no audio, so this run ends by dropping `testing`. Waiting for that
  // lets it finish while `fake` and `standing` still exist.
  ASSERT_TRUE(settle([&] { return fake.stops == 1 || !fake.testing; }));
}

TEST(SyntheticCheckTest, TestingHoldsUntilThePasteAndTheMatrixMovesOn) {
  Fake fake;
  fake.command = {"/bin/sh", {"-c", "printf RIFF > \"$0\"", "AUDIO"}, std::nullopt};
  SyntheticCheck check({true, true, false}, fake.hooks());
  check.run();
  ASSERT_TRUE(settle([&] { return fake.stops == 1; }));
  // Handing over the audio does not end the hold; the take's text has yet to be pasted.
  EXPECT_TRUE(fake.testing);
  EXPECT_EQ(check.takeLanguage(), "en");
  // Plays the take's end in order: text ready, result delivered, paste sent. The paste then moves
  // the index from 0 to 1 and leaves one benchmark, with the 0.5 from `lastLatency` as its
  // latency. No language is set until the next fixture starts.
  fake.outcome = TakeOutcome::textReady;
  check.resultDelivered();
  check.pasteSent();
  EXPECT_FALSE(fake.testing);
  EXPECT_TRUE(fake.pending);  // the next fixture is scheduled
  EXPECT_EQ(check.fixtureIndex(), 1U);
  EXPECT_EQ(check.benchmarks().size(), 1U);
  EXPECT_EQ(check.latencies(), (std::vector<double>{0.5}));
  EXPECT_EQ(check.takeLanguage(), std::nullopt);
}

TEST(SyntheticCheckTest, ATakeThatEndsWithoutTextReleasesTestingAndStopsTheMatrix) {
  Fake fake;
  fake.command = {"/bin/sh", {"-c", "printf RIFF > \"$0\"", "AUDIO"}, std::nullopt};
  SyntheticCheck check({true, true, false}, fake.hooks());
  check.run();
  ASSERT_TRUE(settle([&] { return fake.stops == 1; }));
  fake.outcome = TakeOutcome::textReady;  // a result on its way to the paste keeps the hold
  check.processingEnded();
  // The condition is never true, so this just turns the loop for 0.05 seconds, giving a release
  // that was wrongly scheduled the time to show itself.
  platform::RunLoop::main().runUntil([] { return false; }, 0.05);
  EXPECT_TRUE(fake.testing);
  check.pasteUndelivered();  // the focus changed
  EXPECT_FALSE(fake.testing);

  // The same check can run again after a lost paste; the stop count goes on from 1 to 2.
  check.run();
  ASSERT_TRUE(settle([&] { return fake.stops == 2; }));
  fake.outcome = TakeOutcome::transcriptionFailed;  // e.g. "unsupported language"
  check.processingEnded();
  ASSERT_TRUE(settle([&] { return !fake.testing; }));
  // A take that failed schedules nothing, leaves no benchmark and keeps the index on the same
  // fixture.
  EXPECT_FALSE(fake.pending);
  EXPECT_EQ(check.fixtureIndex(), 0U);
  EXPECT_TRUE(check.benchmarks().empty());
}

// The check's own window: what the paste left in its field, read back.
struct FakeOwnWindow final : CheckTextWindow {
  // Shared with the test because the check owns the window and destroys it: the test can still
  // fill the field and read the count once the window is gone.
  std::shared_ptr<std::string> field;
  std::shared_ptr<int> open;
  FakeOwnWindow(std::shared_ptr<std::string> f, std::shared_ptr<int> o) : field(std::move(f)), open(std::move(o)) {
    // Paired with the destructor, so the count is 1 while the window exists and 0 after it closes.
    ++*open;
  }
  ~FakeOwnWindow() override { --*open; }
  platform::RunningApplication application() const override { return {4242, "app.tavrin", "Test Window"}; }
  std::string text() const override { return *field; }
};

// With no text window in front the check opens its own, types into it and
// judges by what arrived there; the window closes once judged or failed.
TEST(SyntheticCheckTest, WithoutATextWindowTheCheckTypesIntoItsOwn) {
  struct Case {
    const char* name;
    std::string arrives;  // what the field holds after the paste
    bool passes;
  };
  // "hello" is the start of the pasted "hello meena", so a part of the text must not pass as an
  // arrival.
  const std::vector<Case> cases = {
      {"the text arrives", "hello meena", true},
      {"nothing arrives", "", false},
      {"other text arrives", "hello", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake fake;
    fake.editorRunning = false;
    fake.command = {"/bin/sh", {"-c", "printf RIFF > \"$0\"", "AUDIO"}, std::nullopt};
    auto field = std::make_shared<std::string>();
    auto open = std::make_shared<int>(0);
    auto hooks = fake.hooks();
    hooks.openTextWindow = [field, open] { return std::make_unique<FakeOwnWindow>(field, open); };
    SyntheticCheck check({true, false, false}, std::move(hooks));
    check.run();
    EXPECT_EQ(fake.headline, "Testing in Test Window");
    // The window is already open when `run()` returns, before any speech has been made.
    EXPECT_EQ(*open, 1);
    ASSERT_TRUE(settle([&] { return fake.stops == 1; }));
    // The outcome and the field must be in place before `pasteSent`, whose argument is the text
    // the field is judged against.
    fake.outcome = TakeOutcome::pasteEventSent;
    *field = c.arrives;
    check.pasteSent("hello meena");
    ASSERT_TRUE(settle([&] { return !fake.testing; }));
    EXPECT_EQ(fake.headline, c.passes ? "Test passed" : "Test failed");
    EXPECT_EQ(fake.hint, std::string(c.passes ? "The text arrived in " : "The text did not arrive in ") + "Test Window");
    EXPECT_NE(fake.log.text().find(std::string("test arrival window=\"Test Window\" arrived=") +
                                   (c.passes ? "true" : "false")),
              std::string::npos)
        << fake.log.text();
    // Closed after a failed judgement as well as a passed one.
    EXPECT_EQ(*open, 0);
  }
}

TEST(SyntheticCheckTest, TheOwnWindowClosesWhenTheCheckFails) {
  Fake fake;
  fake.editorRunning = false;
  // The speech fails once the window is already open, so it has to close without a paste ever
  // being judged.
  fake.command = {"/bin/false", {}, std::nullopt};
  auto open = std::make_shared<int>(0);
  auto hooks = fake.hooks();
  hooks.openTextWindow = [open] { return std::make_unique<FakeOwnWindow>(std::make_shared<std::string>(), open); };
  SyntheticCheck check({true, false, false}, std::move(hooks));
  check.run();
  EXPECT_EQ(*open, 1);
  ASSERT_TRUE(settle([&] { return fake.outcome.has_value(); }));
  EXPECT_EQ(*fake.outcome, TakeOutcome::testSynthesisFailed);
  EXPECT_EQ(*open, 0);
}

}  // namespace
}  // namespace tavrin
