// Long dictation through the application's own road: the take records into
// the recovery store, live pieces go to a line sink standing in for the
// worker, and the test answers them as the worker would.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "capture/pcm16_wav.h"
#include "controller/take_fixture.h"
#include "engine/progressive_plan.h"
#include "text/correction_store.h"
#include "text/text_rule_settings.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using platform::Json;

// Drives a long dictation through the fully assembled application while the test plays the worker.
// buildLong replaces the worker with a sink that stores every outgoing line in sent_, start or
// recordTake begins a take, and run moves time on until the session decides to cut a piece. The
// tests then feed answers back and check the next line sent, the progressive run's cursor, the
// files on disk and the typed text. Order matters: the application must be built before a take
// starts, and answers must carry the id of the request they belong to, because live pieces and the
// final piece use different ids.
class LongTakeTest : public TakeTest {
 public:  // endings in tables reach the fixture from lambdas
  // The configuration allows long dictation; the default limit is 10 minutes.
  void buildLong(const DictationPaths::Environment& extra = {}, bool lineSink = true) {
    // The two mode flags are written after the extras, so a caller's extras cannot switch long
    // dictation off. The fixture pointers are then set again, because they must refer to the
    // application assembled here.
    auto environment = installedEngine();
    for (const auto& [key, value] : extra) environment[key] = value;
    environment["VEMO_DICTATION_SUPPORTS_MODE"] = "true";
    environment["VEMO_DICTATION_SUPPORTS_LEGACY_PROFILES"] = "false";
    system_.waitForNotifications();
    Dictation& d = make({"tavrin"}, paths(environment));
    AssemblyOptions options;
    options.temporaryRoot = home_ / "tmp";
    assembly_ = assembleApplication(d, platform::Keyboard::shared(), options);
    controller_ = &d;
    capture_ = &assembly_->capture();
    failed_ = &assembly_->failedRecordings();
    engine_ = &assembly_->engine();
    session_ = &assembly_->session();
    if (!lineSink) return;
    // A line is stored before the accept flag is returned, so sent_ also holds lines the sink
    // refuses. With lineSink false the function has already returned and the engine keeps its own
    // worker.
    engine_->useLineSink(
        [this](const Json& line) {
          sent_.push_back(line);
          return sinkAccepts_;
        },
        home_ / "worker");
  }

  void start() {
    dictation().take.setActivationSource("primary");
    dictation().toggle();
    ASSERT_TRUE(dictation().recording());
  }

  std::string session() const { return controller_->take.id().string(); }
  const std::optional<ProgressiveRun>& progressiveRun() { return session_->progressive().run(); }

  // Live piece requests sent so far.
  std::vector<Json> pieces() const {
    // Only lines with a segment whose final flag is false count. The contains check has to come
    // first, since cancel, discard and whole-file requests have no segment to look into.
    std::vector<Json> found;
    for (const auto& line : sent_) {
      if (line.contains("segment") && !line["segment"]["final"].get<bool>()) found.push_back(line);
    }
    return found;
  }

  // Answers a piece as decoded up to cutFrame, which becomes the run's cursor. At 16000 frames a
  // second, the 384000 used in these tests is a cut at 24 s.
  Json commit(const Json& piece, std::int64_t cutFrame) {
    return Json{{"id", piece["id"]},
                {"segment", {{"committed", true}, {"cut_frame", cutFrame}}},
                {"decode_seconds", 0.5}};
  }

  // The id is the take's own, which the final piece and the whole-file request carry. A live piece
  // has "-seg-" and its index appended, so this error never addresses one.
  Json errorFor(const std::string& reason) {
    return Json{{"type", "error"}, {"id", session()}, {"reason", reason}};
  }
};

TEST_F(LongTakeTest, ALongTakeRecordsIntoAMarkedRecoveryFolderAndCutsLivePieces) {
  buildLong();
  start();
  EXPECT_EQ(dictation().statusLine.hint, dictation().primaryShortcut().tapPhrase() + " to stop and type · up to 10 minutes");
  const auto audio = capture_->audioURL();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->filename(), "audio.wav");
  // The take's folder lies directly under the recovery store's root, so the audio is two levels
  // below it. The ordinary take folders stay empty.
  EXPECT_EQ(audio->parent_path().parent_path(), failed_->root());
  EXPECT_EQ(readFile(audio->parent_path() / "capturing.json"), R"({"version":1})");
  EXPECT_EQ(takeFolders(), 0U);
  EXPECT_EQ(capture_->recordingSampleRate(), 16000);

  // 24.5 s is just short of the 25 s a piece needs; the further 2 s bring the take to 26.5 s and
  // cut exactly one.
  run(24.5);
  EXPECT_TRUE(pieces().empty());
  run(2.0);
  ASSERT_EQ(pieces().size(), 1U);
  // Copied on purpose: pieces() returns a new vector by value, so a reference to its element would
  // dangle after this statement.
  const Json first = pieces()[0];
  EXPECT_EQ(first["id"], session() + "-seg-0");
  // The whole object is compared, so an added or missing segment field fails here too.
  EXPECT_EQ(first["segment"], (Json{{"session", session()}, {"index", 0}, {"overlap_frames", 0}, {"final", false},
                                    {"force", false}}));
  EXPECT_FALSE(first.contains("long"));
  const fs::path file = first["path"].get<std::string>();
  EXPECT_EQ(file, home_ / "worker" / ("segment-" + session() + "-seg-0.wav"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  // Takes off the 44-byte WAV header and divides by two bytes for each mono 16-bit frame.
  const std::int64_t frames = (std::int64_t(fs::file_size(file)) - 44) / 2;
  EXPECT_GE(frames, ProgressivePlan::target);

  // Nothing new is cut while the piece is in flight.
  run(3.0);
  EXPECT_EQ(pieces().size(), 1U);
  // The commit frees the piece's file, moves the cursor to the cut and raises the index, which
  // lets the next piece be cut.
  reply(commit(first, 384000));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(progressiveRun()->cursor(), 384000);
  EXPECT_EQ(progressiveRun()->index(), 1);
  EXPECT_EQ(linesWith("segment   result").size(), 1U);

  // The next piece is due 25 s after the cut, with 1 s of overlap.
  run(21.0);
  ASSERT_EQ(pieces().size(), 2U);
  EXPECT_EQ(pieces()[1]["segment"]["overlap_frames"], 16000);
  EXPECT_EQ(pieces()[1]["segment"]["index"], 1);
}

// A live piece carries the same text-rule fields as a whole-take request,
// the learned pairs included, newest first with their use counts.
TEST_F(LongTakeTest, LivePiecesCarryTheTextRulesAndTheLearnedPairs) {
  buildLong();
  dictation().preferences.set(TextRuleSettings::numbersAsDigitsKey, true);
  CorrectionStore store(dictation().correctionsURL());
  // The last argument orders the pairs: 200 is newer than 100, so "docker file" must come first in
  // the request although it was added second.
  ASSERT_TRUE(store.add("cloud", "Claude", 100));
  ASSERT_TRUE(store.add("docker file", "Dockerfile", 200));

  // Builds a request directly, with no take running, to get the expected fields. The piece of a
  // real take is compared with it further down.
  const Json built = session_->progressive().liveRequest("x", "/tmp/x.wav", Json::object());
  EXPECT_EQ(built["id"], "x");
  EXPECT_EQ(built["path"], "/tmp/x.wav");
  EXPECT_EQ(built["segment"], Json::object());
  EXPECT_EQ(built["numbers"], true);
  EXPECT_FALSE(built.contains("fillers"));
  EXPECT_EQ(built["corrections"], (Json::array({Json{{"wrong", "docker file"}, {"right", "Dockerfile"}, {"count", 0}},
                                                Json{{"wrong", "cloud"}, {"right", "Claude"}, {"count", 0}}})));

  start();
  run(26.5);
  ASSERT_EQ(pieces().size(), 1U);
  const Json piece = pieces()[0];
  EXPECT_EQ(piece["numbers"], true);
  EXPECT_EQ(piece["corrections"], built["corrections"]);
}

// The limit the user chose is the one a take records to, also a 30-second
// one (which is not long dictation), and it reads the same between takes.
TEST_F(LongTakeTest, TheChosenLimitHoldsForEveryTakeThirtySecondsIncluded) {
  buildLong();
  EXPECT_EQ(capture_->captureLimit(), 600);
  // Set after the application is built, so the limit has to be read from the preferences when
  // asked for, not fixed at assembly.
  dictation().preferences.set("recordingLimit", 30);
  EXPECT_EQ(capture_->captureLimit(), 30);
  start();
  EXPECT_EQ(dictation().statusLine.hint, dictation().primaryShortcut().tapPhrase() + " to stop and type · up to 30 s");
}

TEST_F(LongTakeTest, StopWhileAPieceIsInFlightSendsTheFinalPieceFromTheCursorItLeaves) {
  buildLong();
  start();
  run(26.0);
  ASSERT_EQ(pieces().size(), 1U);
  const Json piece = pieces()[0];
  run(4.0);
  // The stop comes at about 30 s with the first piece unanswered. The final piece must wait,
  // because its start depends on the cut that answer brings; hence still one line sent.
  dictation().toggle();
  EXPECT_EQ(dictation().statusLine.headline, "Working on it…");
  EXPECT_EQ(sent_.size(), 1U);

  reply(commit(piece, 384000));
  ASSERT_EQ(sent_.size(), 2U);
  const Json& last = sent_.back();
  EXPECT_EQ(last["id"], session());
  EXPECT_EQ(last["segment"], (Json{{"session", session()}, {"index", 1}, {"overlap_frames", 16000}, {"final", true}}));
  const fs::path file = last["path"].get<std::string>();
  const auto total = session_->captureFrames().value_or(0);
  // The final file starts one second before the cut, at frame 368000. For a take of 480000 frames
  // that leaves 112000, or 7 s.
  EXPECT_EQ((std::int64_t(fs::file_size(file)) - 44) / 2, total - (384000 - 16000));
  EXPECT_EQ(linesWith("live_pieces=1").size(), 1U);

  reply(result("one two three"));
  EXPECT_EQ(front_.text(), "one two three");
  EXPECT_FALSE(dictation().child());
  // The long-capture folder and the run of live pieces go with the finished take.
  EXPECT_TRUE(fs::is_empty(failed_->root()));
  EXPECT_FALSE(progressiveRun());
}

TEST_F(LongTakeTest, AShortLongTakeSendsOneFinalPieceOverTheWholeRecording) {
  buildLong();
  // 3 s is too short for a live piece, so the final one has index 0, no overlap and starts at the
  // beginning.
  recordTake(3.0);
  ASSERT_EQ(sent_.size(), 1U);
  EXPECT_EQ(sent_[0]["segment"], (Json{{"session", session()}, {"index", 0}, {"overlap_frames", 0}, {"final", true}}));
  EXPECT_EQ(linesWith("live_pieces=0").size(), 1U);
  EXPECT_EQ(linesWith("degraded=false").size(), 1U);
}

// A long dictation is never held to be said again: it is typed at once.
TEST_F(LongTakeTest, AnUnsurePromptResultIsTypedAtOnce) {
  buildLong();
  recordTake(3.0);
  Json answer = result("one two three");
  answer["gemma"] = {{"style", "prompt"}, {"style_unsure", Json::array({"two"})}};
  reply(answer);
  EXPECT_FALSE(session_->askWaiting());
  EXPECT_EQ(front_.text(), "one two three");
}

TEST_F(LongTakeTest, ALostSegmentSessionFallsBackToOneWholeFileRequest) {
  buildLong();
  recordTake(3.0);
  ASSERT_EQ(sent_.size(), 1U);
  // The capitals are deliberate test input: the worker test gives the same reason in lower case,
  // and both must lead to the fallback.
  reply(errorFor("Segment Session lost"));
  ASSERT_EQ(sent_.size(), 2U);
  const Json& whole = sent_[1];
  EXPECT_FALSE(whole.contains("segment"));
  // The whole-file request is marked long instead of carrying a segment, and the run of pieces is
  // gone, so its answer is the complete text.
  EXPECT_EQ(whole["long"], true);
  EXPECT_EQ(whole["path"], (home_ / "worker" / ("request-" + session() + ".wav")).string());
  EXPECT_FALSE(progressiveRun());
  EXPECT_EQ(linesWith("fallback-whole").size(), 1U);
  reply(result("the whole take"));
  EXPECT_EQ(front_.text(), "the whole take");
}

TEST_F(LongTakeTest, BusyFinalPiecesAreSentAgainTwentyTimesThenFailAsAnError) {
  buildLong();
  recordTake(3.0);
  // The first send makes one line, so before resend n there are n lines and after it n + 1. After
  // 20 resends there are 21, and the next busy answer ends the take.
  for (int resend = 1; resend <= 20; ++resend) {
    engine_->receive(errorFor("busy"));
    ASSERT_EQ(sent_.size(), std::size_t(resend)) << resend;  // nothing before 0.3 s
    run(0.35);
    ASSERT_EQ(sent_.size(), std::size_t(resend + 1)) << resend;
    EXPECT_EQ(sent_.back()["segment"]["final"], true);
  }
  reply(errorFor("busy"));
  EXPECT_EQ(sent_.size(), 21U);
  EXPECT_FALSE(dictation().child());
  EXPECT_EQ(dictation().statusLine.headline, "Couldn't type that");
  EXPECT_EQ(rawValue(dictation().take.outcome()), "transcription-failed");
}

TEST_F(LongTakeTest, ABusyResendAfterACancelDoesNothing) {
  buildLong();
  recordTake(3.0);
  engine_->receive(errorFor("busy"));
  dictation().cancel();
  // Counted after the cancel, so lines the cancel itself writes do not matter. The 1 s that
  // follows is well past the 0.3 s resend delay.
  const auto lines = sent_.size();
  run(1.0);
  EXPECT_EQ(sent_.size(), lines);
}

TEST_F(LongTakeTest, CancelWithNothingCommittedOrInFlightWritesNoControlLine) {
  buildLong();
  start();
  run(3.0);
  const auto before = sent_.size();
  dictation().cancel();
  EXPECT_EQ(sent_.size(), before);
  EXPECT_EQ(linesWith("in_flight=false").size(), 1U);
  EXPECT_FALSE(progressiveRun());
}

TEST_F(LongTakeTest, CancelWithdrawsThePieceInFlightBeforeDroppingTheSession) {
  buildLong();
  start();
  run(26.0);
  // Kept before the cancel, because session() reads the id from the take each time and the
  // expected lines need this take's id.
  const std::string id = session();
  const auto before = sent_.size();
  dictation().cancel();
  ASSERT_EQ(sent_.size(), before + 2);
  EXPECT_EQ(sent_[before], (Json{{"type", "cancel"}, {"id", "cancel-" + id + "-seg-0"}, {"target_id", id + "-seg-0"}}));
  EXPECT_EQ(sent_[before + 1], (Json{{"type", "discard"}, {"id", "discard-" + id}, {"session", id}}));
  EXPECT_FALSE(fs::exists(home_ / "worker" / ("segment-" + id + "-seg-0.wav")));
  EXPECT_EQ(linesWith("in_flight=true").size(), 1U);
  EXPECT_FALSE(progressiveRun());
}

TEST_F(LongTakeTest, ABadPieceReplyDegradesTheRunAndTheFinalPieceCoversTheRest) {
  buildLong();
  start();
  run(26.0);
  ASSERT_EQ(pieces().size(), 1U);
  // The reply claims a commit at frame 0, where the cursor already stands, and gives no decode
  // time. The run must not move, and it stops cutting live pieces for the rest of the take.
  reply(Json{{"id", pieces()[0]["id"]}, {"segment", {{"committed", true}, {"cut_frame", 0}}}});
  EXPECT_TRUE(progressiveRun()->degraded());
  EXPECT_EQ(progressiveRun()->cursor(), 0);
  run(30.0);
  EXPECT_EQ(pieces().size(), 1U);
  dictation().toggle();
  ASSERT_EQ(sent_.back()["segment"]["final"], true);
  // With the cursor still at 0 there is no earlier audio to overlap, so the final piece takes in
  // the whole recording.
  EXPECT_EQ(sent_.back()["segment"]["overlap_frames"], 0);
  EXPECT_EQ(linesWith("degraded=true").size(), 1U);
}

TEST_F(LongTakeTest, AStalePieceReplyAfterCancelChangesNothing) {
  buildLong();
  start();
  run(26.0);
  ASSERT_EQ(pieces().size(), 1U);
  const Json piece = pieces()[0];
  dictation().cancel();
  // Answers a piece whose run was dropped by the cancel. It must neither bring the run back nor
  // change the status line.
  reply(commit(piece, 384000));
  EXPECT_FALSE(progressiveRun());
  EXPECT_EQ(dictation().statusLine.headline, "Cancelled");
}

// Every way a clarifying long take ends without text types the held result.
TEST_F(LongTakeTest, AHeldResultSurvivesEveryLongTakeEndingWithoutText) {
  const std::vector<std::pair<const char*, std::function<void(LongTakeTest&)>>> endings = {
      {"final piece refused", [](LongTakeTest& t) { t.reply(t.errorFor("unsupported language: xx")); }},
      {"busy to the last",
       [](LongTakeTest& t) {
         // Counts 0 to 20 give 21 busy answers: 20 that lead to a resend and the last that ends
         // the take.
         for (int k = 0; k <= 20; ++k) {
           t.engine_->receive(t.errorFor("busy"));
           t.run(0.35);
         }
       }},
      {"fallback refused too",
       [](LongTakeTest& t) {
         // The first error turns the final piece into a whole-file request; the second refuses
         // that one, so no road to a text is left.
         t.reply(t.errorFor("segment out of order"));
         t.reply(t.errorFor("unsupported language: xx"));
       }},
  };
  buildLong();
  for (const auto& [name, ending] : endings) {
    SCOPED_TRACE(name);
    // All rows share one application, so the text and the paste spacing are reset to keep the
    // previous row out of the exact comparison below.
    front_.setText("");
    dictation().pasteSpacing = {};
    // The hold must exist before the take starts, since that is what makes the take a clarifying
    // one.
    session_->holdForAsk("first try", {"try"});
    recordTake(3.0);
    ASSERT_TRUE(session_->hold().clarifying());
    ASSERT_EQ(sent_.back()["segment"]["final"], true);
    ending(*this);
    run(0.3);
    EXPECT_EQ(front_.text(), "first try");
    EXPECT_FALSE(session_->hold().holding());
    EXPECT_FALSE(dictation().child());
  }
}

}  // namespace
}  // namespace tavrin::testing
