// The request line, the worker's replies for a take, results with and without
// words, kept recordings on failures, and the ask-again hold.
#include <gtest/gtest.h>

#include "controller/take_fixture.h"
#include "engine/no_speech_message.h"
#include "engine/no_speech_retention.h"
#include "engine/transcription_request.h"
#include "text/local_history.h"

namespace tavrin::testing {
namespace {

class TranscriptionTest : public TakeTest {};

TEST_F(TranscriptionTest, ResultIsTypedWithReplacementsAndSavedToHistory) {
  build();
  dictation().preferences.set("textRulesEnabled", true);
  dictation().preferences.set("historyEnabled", true);
  // The rule changes the text before it is both typed and saved, so "hello tavrin" must come out
  // as "hello Tavrin" in the front application and in the history.
  writeFile(home_ / "data/Text Preferences/replacements.json",
            R"({"version": 1, "rules": [{"source": "tavrin", "target": "Tavrin"}]})");
  platform::Pasteboard::general().setString("kept before");
  recordTake();
  ASSERT_EQ(sent_.size(), 1U);
  session_->request().send();  // a second call for the same take sends nothing
  EXPECT_EQ(sent_.size(), 1U);
  reply(result("hello tavrin"));
  EXPECT_EQ(front_.text(), "hello Tavrin");
  EXPECT_FALSE(dictation().child());
  EXPECT_EQ(takeFolders(), 0U);
  // A default-constructed iterator is the end iterator, so the two are equal only when the worker
  // folder exists and holds nothing: the audio copy is gone too.
  EXPECT_TRUE(std::filesystem::directory_iterator(home_ / "worker") == std::filesystem::directory_iterator());
  const auto history = readLocalHistory(dictation().historyURL());
  ASSERT_EQ(history.entries.size(), 1U);
  EXPECT_EQ(history.entries[0].text, "hello Tavrin");
  run(2.0);  // the pasteboard restore
  EXPECT_EQ(platform::Pasteboard::general().stringForType().value_or(""), "kept before");
  // The spoken words may reach the history but not the diagnostic log, so no log line may contain
  // a word of the result.
  for (const auto& line : logLines()) EXPECT_EQ(line.find("hello"), std::string::npos) << line;
}

// The engine or its language model may answer with terminal controls, a
// direction override or a trailing line feed: none of them is typed or kept.
TEST_F(TranscriptionTest, ControlsAndOverridesInTheResultAreNeverTyped) {
  build();
  dictation().preferences.set("historyEnabled", true);
  recordTake();
  auto answer = result("placeholder");
  // Only the control bytes go, not the printable rest of a sequence: ESC is dropped and "[2J"
  // stays, BEL vanishes, CR LF becomes one line feed, and the three-byte override before "txt.exe"
  // is removed. The NUL is appended as its own string because a literal converted to std::string
  // ends at the first NUL. The last line feed is trimmed.
  answer["text"] = std::string("rm -rf \x1b[2J~\x07\r\n\xe2\x80\xaetxt.exe") + std::string(1, '\0') + "\n";
  reply(answer);
  EXPECT_EQ(front_.text(), "rm -rf [2J~\ntxt.exe");
  const auto history = readLocalHistory(dictation().historyURL());
  ASSERT_EQ(history.entries.size(), 1U);
  EXPECT_EQ(history.entries[0].text, "rm -rf [2J~\ntxt.exe");
}

TEST_F(TranscriptionTest, ReadyReplySendsTheWaitingTake) {
  build();
  // With the sink still starting, a finished take is held back instead of written; the "ready"
  // reply is what releases it, exactly once.
  engine_->useLineSink(
      [this](const platform::Json& line) {
        sent_.push_back(line);
        return true;
      },
      home_ / "worker", EngineWorker::SinkState::starting);
  recordTake();
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(dictation().statusLine.headline, "Getting ready…");
  reply(platform::Json{{"type", "ready"}});
  ASSERT_EQ(sent_.size(), 1U);
  EXPECT_EQ(dictation().statusLine.headline, "Working on it…");
}

TEST_F(TranscriptionTest, ReplyForAnotherTakeIsIgnored) {
  build();
  recordTake();
  auto old = result("old words");
  // A reply is matched by take id. With a foreign id the current take must go on waiting, so
  // child() stays true and nothing is typed.
  old["id"] = platform::Uuid::random().string();
  reply(old);
  EXPECT_TRUE(dictation().child());
  EXPECT_EQ(front_.text(), "");
}

TEST_F(TranscriptionTest, RefusedWriteKeepsTheRecording) {
  build();
  // Set before recordTake(), since the request is written when the take stops. The refused write
  // ends the take at once, without waiting for a reply.
  sinkAccepts_ = false;
  recordTake();
  EXPECT_EQ(linesWith("submit-failed").size(), 1U);
  EXPECT_FALSE(dictation().child());
  EXPECT_EQ(keptRecordings(), 1U);
  EXPECT_EQ(dictation().statusLine.hint, TakeSession::savedHint);
}

struct ErrorCase {
  const char* reason;
  const char* headline;
  const char* outcome;
};

class TranscriptionErrorTest : public TakeTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(TranscriptionErrorTest, ErrorReplyKeepsTheRecording) {
  build();
  recordTake();
  // The reply must carry the current take's id, or it would be ignored as a reply for another
  // take.
  reply(platform::Json{{"type", "error"}, {"id", dictation().take.id().string()}, {"reason", GetParam().reason}});
  EXPECT_EQ(dictation().statusLine.headline, GetParam().headline);
  EXPECT_EQ(dictation().statusLine.hint, TakeSession::savedHint);
  EXPECT_EQ(rawValue(dictation().take.outcome()), GetParam().outcome);
  EXPECT_FALSE(dictation().child());
  // The two counts belong together: the audio has to survive among the kept recordings while the
  // take's own folder is removed.
  EXPECT_EQ(keptRecordings(), 1U);
  EXPECT_EQ(takeFolders(), 0U);
}

// The reason text picks the outcome: a failure to open the audio file is reported as an unreadable
// recording, the unsupported language as a general transcription failure.
INSTANTIATE_TEST_SUITE_P(Kinds, TranscriptionErrorTest,
                         ::testing::Values(ErrorCase{"unsupported language: xx", "Couldn't type that",
                                                     "transcription-failed"},
                                           ErrorCase{"Error opening file: format not recognised",
                                                     "Couldn't read your recording", "capture-format-failed"}));

struct NoSpeechCase {
  const char* name;
  float amplitude;
  const char* text;
  bool speech;
  const char* headline;
  std::size_t kept;
  const char* outcome;
};

class NoSpeechTest : public TakeTest, public ::testing::WithParamInterface<NoSpeechCase> {};

TEST_P(NoSpeechTest, NoWordsShowsWhatWasHeard) {
  const auto& c = GetParam();
  // Set before the take is recorded, so that the captured sound has the level under test.
  source_->amplitude = c.amplitude;
  build();
  recordTake();
  reply(result(c.text, c.speech));
  EXPECT_EQ(dictation().statusLine.headline, c.headline);
  EXPECT_EQ(keptRecordings(), c.kept);
  EXPECT_EQ(rawValue(dictation().take.outcome()), c.outcome);
  EXPECT_EQ(front_.text(), "");
  EXPECT_FALSE(dictation().child());
  EXPECT_EQ(linesWith("no-speech").size(), 1U);
}

// Either sign of no words is enough: blank text although speech is true, or speech false although
// the text says "words". A level of 0.4 keeps the recording in both cases, while a level of 0
// blames the microphone by name and keeps nothing. The last argument turns each name into the
// test's suffix, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Levels, NoSpeechTest,
    ::testing::Values(
        NoSpeechCase{"LoudBlankIsKept", 0.4F, " \n", true, "Heard sound, but no words", 1, "no-speech"},
        NoSpeechCase{"LoudNoSpeechIsKept", 0.4F, "words", false, "Heard sound, but no words", 1, "no-speech"},
        NoSpeechCase{"SilenceIsDeadInput", 0.0F, "", true, "Tavrin heard nothing from MacBook Pro Microphone", 0,
                     "dead-input"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoSpeechPolicyTest, RetentionMessageAndPresenceFields) {
  // The level limit is inclusive: 0.03 is kept and 0.029 is not. A true third argument overrides
  // the level, even at 0.5.
  EXPECT_TRUE(NoSpeechRetention::keep(0.03F, false, false));
  EXPECT_FALSE(NoSpeechRetention::keep(0.029F, false, false));
  EXPECT_FALSE(NoSpeechRetention::keep(0.5F, false, true));
  // Without a speech verdict there is no message however loud the sound; with false, the message
  // starts at 0.05 inclusive. The device name is trimmed, and a blank one gives the general hint.
  EXPECT_FALSE(NoSpeechMessage::choose(std::nullopt, 0.9F, "Mic"));
  EXPECT_FALSE(NoSpeechMessage::choose(false, 0.049F, "Mic"));
  EXPECT_EQ(NoSpeechMessage::choose(false, 0.05F, "  USB Mic ")->hint, "Check the microphone: USB Mic");
  EXPECT_EQ(NoSpeechMessage::choose(false, 0.05F, "   ")->hint, "Check your microphone");
  // Fields that cannot be used are skipped instead of failing the whole set: 1e300 fits no integer
  // and true is not a number. The frame count 12.9 is cut to 12, so two of the four fields remain.
  const auto fields = NoSpeechRetention::presenceFields(platform::Json{
      {"speech_presence",
       {{"max_probability", 0.25}, {"positive_frames", 1e300}, {"tonal_frames", true}, {"evaluated_frames", 12.9}}}});
  ASSERT_EQ(fields.size(), 2U);
  EXPECT_EQ(fields[0].first, "vad_max");
  EXPECT_EQ(fields[1].first, "vad_frames");
  EXPECT_EQ(fields[1].second, DiagnosticValue::i(12));
}

TEST(RequestDeadlineTest, FloorAndSlope) {
  // Even an empty recording gets 180 seconds, and 300 seconds of audio get 210. An unreadable file
  // counts as 0 seconds, which passed to deadline() gives the same 180.
  EXPECT_EQ(TranscriptionRequest::deadline(0), 180);
  EXPECT_EQ(TranscriptionRequest::deadline(300), 210);
  EXPECT_EQ(TranscriptionRequest::audioSeconds("/nonexistent/file.wav"), 0);
}

// ---- Ask-again hold ----

TEST_F(TranscriptionTest, HeldResultIsTypedWhenTheWaitRunsOut) {
  auto& session = build();
  // No take is recorded here, so the delivery is given its target by hand before the held text
  // needs one.
  delivery_->prepare(front_.running(), TextDelivery::Practice::none);
  session.holdForAsk("first try", {"try"});
  EXPECT_TRUE(session.askWaiting());
  EXPECT_EQ(dictation().statusLine.headline, "Say it again");
  run(AskAgainHold::askSeconds + 0.2);
  EXPECT_EQ(front_.text(), "first try");
  EXPECT_FALSE(session.askWaiting());
}

TEST_F(TranscriptionTest, ClarificationWithWordsReplacesTheHeldResult) {
  auto& session = build();
  session.holdForAsk("first try", {"try"});
  recordTake();
  // A take started while a result is held becomes its clarification. Its words then replace the
  // held text, so "first try" is not typed as well.
  EXPECT_TRUE(session.hold().clarifying());
  reply(result("second try"));
  EXPECT_EQ(front_.text(), "second try");
  EXPECT_FALSE(session.hold().holding());
}

// A clarifying take that ends without an answer types the first version
// instead of losing it.
TEST_F(TranscriptionTest, HeldResultSurvivesAFailedClarification) {
  const std::vector<std::pair<const char*, std::function<void(TranscriptionTest&)>>> endings = {
      {"request-error",
       [](TranscriptionTest& t) {
         t.reply(platform::Json{{"type", "error"}, {"id", t.dictation().take.id().string()}, {"reason", "unsupported language: xx"}});
       }},
      {"no-speech", [](TranscriptionTest& t) { t.reply(t.result("", false)); }},
      // The worker recovery paths: no restart, so no real worker starts here.
      {"model-error",
       [](TranscriptionTest& t) {
         t.engine_->spendRestartBudget();
         t.reply(platform::Json{
             {"type", "error"}, {"id", t.dictation().take.id().string()}, {"reason", "engine failure: boom"}});
       }},
      {"timeout",
       [](TranscriptionTest& t) {
         t.engine_->spendRestartBudget();
         // Runs one second past the 180-second minimum, 181 in all, without any reply.
         t.run(TranscriptionRequest::deadline(0) + 1);
       }},
  };
  // All endings share one session, so each round has to undo what the previous one left: the typed
  // text, the paste spacing, the sink and the worker folder.
  auto& session = build();
  for (const auto& [name, ending] : endings) {
    SCOPED_TRACE(name);
    run(1.0);  // a worker stop of the previous ending completes
    front_.setText("");
    dictation().pasteSpacing = {};
    engine_->useLineSink(
        [this](const platform::Json& line) {
          sent_.push_back(line);
          return true;
        },
        home_ / "worker");
    std::filesystem::create_directories(home_ / "worker");  // a worker stop removes its folder
    session.holdForAsk("first try", {"try"});
    recordTake();
    // The lambda runs only if the assertion fails and adds the last 12 log lines. The size is
    // compared before subtracting because it is unsigned: 20 lines start at index 8, 5 lines at 0.
    ASSERT_TRUE(session.hold().clarifying()) << [&] {
      std::string tail;
      const auto lines = logLines();
      for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
      return tail;
    }();
    ending(*this);
    run(0.3);
    EXPECT_EQ(front_.text(), "first try");
    EXPECT_FALSE(session.hold().holding());
    EXPECT_FALSE(dictation().child());
  }
}

TEST_F(TranscriptionTest, CancelDropsTheHeldResult) {
  auto& session = build();
  session.holdForAsk("first try", {"try"});
  dictation().cancel();
  // Runs past the end of the wait, to show that the cancelled hold does not type its text later.
  run(AskAgainHold::askSeconds + 0.5);
  EXPECT_EQ(front_.text(), "");
}

// ---- The real worker ----

TEST_F(TranscriptionTest, WorkerCrashDuringATakeKeepsTheRecording) {
  writeScript({R"({"exit": 3})"});
  build(true, true);
  dictation().toggle();
  ASSERT_TRUE(dictation().recording());
  // The worker has to be ready before the take is stopped, so that its exit falls on this take and
  // not on its launch.
  ASSERT_TRUE(pumpUntil([this] { return engine_->workerReady(); }));
  run(1.0);
  dictation().toggle();
  ASSERT_TRUE(pumpUntil([this] { return rawValue(dictation().take.outcome()) == "worker-crashed"; }));
  EXPECT_FALSE(dictation().child());
  EXPECT_EQ(keptRecordings(), 1U);
  EXPECT_EQ(dictation().statusLine.headline, "Couldn't type that");
  EXPECT_EQ(dictation().statusLine.hint, TakeSession::savedHint);
  EXPECT_EQ(takeFolders(), 0U);
  // The worker starts again; its "Getting ready…" and "Ready" do not hide that the take failed.
  ASSERT_TRUE(pumpUntil([this] { return engine_->workerReady(); }));
  EXPECT_EQ(dictation().statusLine.headline, "Couldn't type that");
  EXPECT_EQ(dictation().statusLine.hint, TakeSession::savedHint);
  EXPECT_EQ(dictation().statusLine.action, std::optional<std::string>("manageFailedAudio"));
  engine_->shutdownWorker();
  // The restarted worker is a real process, so the loop is pumped until its shutdown has finished
  // before the fixture is torn down.
  pumpUntil([this] { return !engine_->shuttingDown(); });
}

}  // namespace
}  // namespace tavrin::testing
