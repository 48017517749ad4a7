#include "selftest/settings/settings_selftest_live_pieces.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "capture/long_capture_adoption.h"
#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_take.h"
#include "controller/recovery_actions.h"
#include "platform/audio/audio_file.h"

namespace tavrin {

namespace fs = std::filesystem;
using platform::Json;

namespace {


// In frames: 64 at 16 kHz is 4 ms.
constexpr std::int64_t kTolerance = 64;
constexpr int kEscapeKeyCode = 53;
constexpr int kKeyDown = 10;

// Gives null when the line has no segment or it is not an object, which the two readers below
// accept and turn into no value.
const Json* segmentOf(const Json& line) {
  const Json* segment = platform::jsonMember(line, "segment");
  return segment && segment->is_object() ? segment : nullptr;
}

// A missing key and a number stored as floating point, such as 1.0, both give no value, so a
// comparison in a check fails and nothing is thrown.
std::optional<std::int64_t> integerIn(const Json* object, const char* key) {
  if (!object) return std::nullopt;
  const Json* value = platform::jsonMember(*object, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  return value->get<std::int64_t>();
}

// Keeps a missing flag apart from a false one: comparing with false holds only if the line really
// carries the key with that value.
std::optional<bool> flagIn(const Json* object, const char* key) {
  if (!object) return std::nullopt;
  const Json* value = platform::jsonMember(*object, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

fs::path pathOf(const Json& line) { return platform::jsonStringOr(line, "path", ""); }

// The frames of an audio file, or none when it does not open as audio.
std::optional<std::int64_t> audioFrames(const fs::path& file) {
  auto reader = platform::AudioFileReader::open(file);
  if (!reader) return std::nullopt;
  return (*reader)->length();
}

// No value is never near. The limit is included: with a tolerance of 64, 416064 still matches
// 416000.
bool near(std::optional<std::int64_t> value, std::int64_t expected, std::int64_t tolerance) {
  return value && std::llabs(*value - expected) <= tolerance;
}

// Builds the worker's answer to one piece. Without a cut, cut_frame is still written, as null, so
// the key is present in both cases.
Json pieceReply(const std::string& id, const std::string& text, bool committed, std::optional<std::int64_t> cut) {
  Json reply{{"id", id}, {"type", "result"}, {"text", text}};
  reply["segment"] = {{"committed", committed}, {"cut_frame", cut ? Json(*cut) : Json(nullptr)}};
  return reply;
}

// Holds what the three takes share. The line list is cleared at the start of the second and third
// take, so line counts and indexes are per take.
class LivePieces {
 public:
  explicit LivePieces(SettingsSelfTestContext& context)
      : context_(context), d_(context.controller()), a_(context.assembly()), take_(context) {}

  void run() {
    worker_ = take_.makeWorkerFolder("vemo-live-worker-");
    const fs::path root = a_.failedRecordings().root();
    std::error_code ignored;
    fs::create_directories(root, ignored);
    // Capturing starts before the first take and stops only after the last one; the worker folder
    // is removed after that.
    take_.recordWorkerLines(worker_);
    firstTake();
    cancelledTake();
    failedTake();
    take_.stopRecordingWorkerLines();
    SettingsSelfTestTake::removeQuietly(worker_);
  }

 private:
  // Returns the session's own optional, which empties when a run ends. The checks test it again
  // after each reply before using it.
  const std::optional<ProgressiveRun>& progressive() { return a_.session().progressive().run(); }
  void tick() { a_.session().progressive().tick(); }
  std::vector<Json>& lines() { return take_.lines(); }
  const Json* lastSegment() { return lines().empty() ? nullptr : segmentOf(lines().back()); }

  // Follows one recording of 20 + 6 + 1 + 40 = 67 s through a piece without a pause, a committed
  // piece, a forced piece and the final one.
  void firstTake() {
    const auto live = take_.startLive();
    take_.feed(live, 20);
    tick();
    context_.check("no live piece before 25 s", lines().empty());

    take_.feed(live, 6);
    tick();
    const fs::path piece = lines().empty() ? fs::path() : pathOf(lines().back());
    // The trailing slash keeps a sibling folder whose name merely starts the same from passing as
    // inside.
    const std::string prefix = worker_.string() + "/";
    context_.check("26 s sends piece 0 as a 16 kHz window inside the worker folder",
                   lines().size() == 1 && integerIn(lastSegment(), "index") == 0 &&
                       flagIn(lastSegment(), "final") == false && integerIn(lastSegment(), "overlap_frames") == 0 &&
                       piece.string().rfind(prefix, 0) == 0 && near(audioFrames(piece), 416000, kTolerance));

    // Piece 0 has no reply yet, so another tick must not add a line.
    tick();
    context_.check("one live piece at a time", lines().size() == 1);

    // Answers without a cut. The run has to drop the piece in flight but remember the attempt,
    // which is why the next tick sends nothing until more audio arrives.
    take_.reply(pieceReply(take_.lastLineID(), "", false, std::nullopt));
    context_.check("no pause yet: nothing kept, piece file removed",
                   progressive() && !progressive()->inFlight() && progressive()->lastAttempt() && !SettingsSelfTestTake::present(piece));

    tick();
    context_.check("waits for a little more audio after no pause", lines().size() == 1);

    take_.feed(live, 1);
    tick();
    // The cut at 384000 frames is 24 s into the recording. The cursor moves there, and the text
    // must not reach the transcript.
    Json committed = pieceReply(take_.lastLineID(), "partial text", true, 384000);
    committed["decode_seconds"] = 0.8;
    take_.reply(committed);
    context_.check("a committed piece moves the cursor; partial text is never pasted",
                   progressive() && progressive()->cursor() == 384000 && progressive()->index() == 1 &&
                       d_.take.lastTranscript() != "partial text" && !d_.child());

    // 67 s are recorded and the cursor stands at 24 s, which leaves 43 s. This is the third line,
    // after the two attempts at piece 0.
    take_.feed(live, 40);
    tick();
    context_.check("behind by 43 s: a forced 30 s piece with 1 s overlap",
                   lines().size() == 3 && integerIn(lastSegment(), "index") == 1 &&
                       integerIn(lastSegment(), "overlap_frames") == 16000 && flagIn(lastSegment(), "force") == true);

    a_.session().stopAudio();
    const auto frames = a_.session().captureFrames();
    context_.check("stop finishes the WAV header", near(frames, 1072000, kTolerance) && !a_.capture().hasWriter());

    // The request is made while piece 1 is still unanswered, so it must be held as pending and not
    // sent.
    a_.session().stageRequest();
    a_.session().request().send();
    context_.check("final piece waits for the piece in flight",
                   lines().size() == 3 && progressive() && progressive()->finalPending());

    // The cut counts from the start of the piece, overlap included. Piece 1 starts at 384000 -
    // 16000 = 368000, so the cursor moves to 368000 + 416000 = 784000. The final piece starts one
    // second earlier, at 768000, and has 1072000 - 768000 = 304000 frames, or 19 s.
    take_.reply(pieceReply(take_.lastLineID(), "more", true, 416000));
    const fs::path finalPiece = lines().size() == 4 ? pathOf(lines().back()) : fs::path();
    // The final line carries the take's own id, not a piece id, so the result below is addressed
    // to the take.
    const bool finalLine = lines().size() == 4 &&
                           platform::jsonStringOr(lines().back(), "id", "") == d_.take.id().string() &&
                           flagIn(lastSegment(), "final") == true && integerIn(lastSegment(), "index") == 2;
    context_.check("then only the last 18 s (+1 s overlap) is sent as the final piece",
                   finalLine && frames && near(audioFrames(finalPiece), *frames - 768000, 1));

    Json result = take_.forTake({{"type", "result"},
                                 {"text", "the whole joined text"},
                                 {"raw_text", "the whole joined text"},
                                 {"speech_detected", true}});
    result["segment"] = {{"final", true}, {"segments", 3}};
    take_.reply(result);
    context_.check("final result types the joined text once and removes the recording",
                   d_.take.lastTranscript() == "the whole joined text" && !d_.child() && !progressive() &&
                       !SettingsSelfTestTake::present(live.folder) && !SettingsSelfTestTake::present(finalPiece));
  }

  // Cancels while a live piece is unanswered, then delivers its reply late.
  void cancelledTake() {
    lines().clear();
    const auto live = take_.startLive();
    take_.feed(live, 26);
    tick();
    if (!progressive() || lines().empty()) context_.fail("fixture: the live piece was not sent");
    const std::string pieceID = take_.lastLineID();
    // Copied before Escape, because the run is gone afterwards and the discard line must still be
    // matched to it.
    const std::string session = progressive()->session();

    a_.shortcuts().handlePrimaryShortcutEvent(kKeyDown, kEscapeKeyCode, 0, false, d_.clock().now());
    // The lines must come in this order: the piece, a cancel aimed at its id, then a discard for
    // the session.
    const bool cancelLine = lines().size() == 3 && platform::jsonStringOr(lines()[1], "type", "") == "cancel" &&
                            platform::jsonStringOr(lines()[1], "target_id", "") == pieceID;
    const bool discardLine = lines().size() == 3 && platform::jsonStringOr(lines()[2], "type", "") == "discard" &&
                             platform::jsonStringOr(lines()[2], "session", "") == session;
    context_.check("Escape cancels the live piece, discards kept text and the recording",
                   cancelLine && discardLine && !progressive() && !d_.recording() &&
                       d_.take.outcome() == TakeOutcome::cancelled && !SettingsSelfTestTake::present(live.folder));

    // The reply is a committed one, yet it must neither revive the run nor change the transcript,
    // which is still the first take's.
    take_.reply(pieceReply(pieceID, "late", true, 16000));
    context_.check("a late reply for a cancelled piece is ignored",
                   d_.take.lastTranscript() == "the whole joined text" && !progressive());
  }

  // Five seconds is under the 25 s needed for a live piece, so the whole recording goes out as a
  // final piece with index 0. An error reply then ends the take.
  void failedTake() {
    lines().clear();
    const auto live = take_.startLive();
    take_.feed(live, 5);
    a_.session().stopAudio();
    a_.session().stageRequest();
    a_.session().request().send();
    context_.check("a short long-mode recording is one final piece",
                   lines().size() == 1 && integerIn(lastSegment(), "index") == 0);

    take_.reply(take_.forTake({{"type", "error"}, {"reason", "unsupported language"}}));
    bool inPlace = false;
    for (const auto& choice : a_.recoveryActions().recoveryChoices()) {
      // Matching the folder name shows that the recovery entry lies in the take's own folder, not
      // in a new one.
      inPlace = inPlace || choice.parent_path().filename() == live.folder.filename();
    }
    context_.check("a failed long recording is saved to Recovery without a copy",
                   inPlace && !isLongCaptureFolder(live.folder));
    // The failed recording stays on disk for recovery, so the test has to remove it itself.
    SettingsSelfTestTake::removeQuietly(live.folder);
  }

  SettingsSelfTestContext& context_;
  Dictation& d_;
  AppAssembly& a_;
  SettingsSelfTestTake take_;
  // Empty until run() creates the folder; piece paths are checked against it.
  fs::path worker_;
};

}  // namespace

// Without support for long dictation the whole group is skipped, and no check is reported.
void runLivePieceChecks(SettingsSelfTestContext& context) {
  if (!context.assembly().session().supportsLongDictation()) return;
  LivePieces(context).run();
}

}  // namespace tavrin
