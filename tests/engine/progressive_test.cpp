/*
 * Checks how a growing 16 kHz recording is cut into pieces, how worker replies advance the cut,
 * what the request lines contain, and how audio files reach the worker's folder. A plan turns the
 * total and the cursor into a frame window; a run holds that window in flight until a matching
 * reply commits it, declines it or marks the run degraded. Plan, run and request tests work on
 * plain values, while the file tests use a real temporary directory. Frame positions are absolute
 * within the recording, except the reply's cut_frame, which counts from the start of its piece.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

#include "capture/pcm16_wav.h"
#include "engine/progressive_plan.h"
#include "engine/progressive_run.h"
#include "engine/segment_request.h"
#include "engine/transcription_request.h"
#include "engine/worker_audio_copy.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using platform::Json;

// A piece is due once 400000 frames lie past the cursor. It starts 16000 frames before the cursor,
// or at 0 if there are fewer, and that distance is its overlap: cursor 300000 gives start 284000,
// cursor 10000 gives start 0 and overlap 10000. From 480000 pending frames on, the piece is forced
// and ends exactly 480000 past the cursor, so at 20 s with 63 s recorded it covers 19 s to 50 s.
TEST(ProgressivePlanTest, NextPieceFollowsTheCuttingRule) {
  struct Case {
    const char* name;
    std::int64_t total, cursor;
    std::optional<std::int64_t> lastAttempt;
    std::optional<PlannedPiece> piece;
  };
  // The third number is the recording total at the last attempt. A retry needs 16000 new frames
  // since then, unless 480000 are pending: 480000 goes ahead although the last attempt was at
  // 479999.
  const std::vector<Case> cases = {
      {"one frame short of 25 s", 399999, 0, std::nullopt, std::nullopt},
      {"exactly 25 s: piece 0 without overlap", 400000, 0, std::nullopt, PlannedPiece{0, 400000, 0, false}},
      {"26 s recorded", 416000, 0, std::nullopt, PlannedPiece{0, 416000, 0, false}},
      {"after a commit at 300000, due at 700000", 700000, 300000, std::nullopt,
       PlannedPiece{284000, 700000, 16000, false}},
      {"not yet due after that commit", 699999, 300000, std::nullopt, std::nullopt},
      {"behind by 43 s: forced 31 s piece", 63 * 16000, 20 * 16000, std::nullopt,
       PlannedPiece{19 * 16000, 50 * 16000, 16000, true}},
      {"cursor below the overlap", 420000, 10000, std::nullopt, PlannedPiece{0, 420000, 10000, false}},
      {"an attempt 15999 frames ago waits", 415999, 0, 400000, std::nullopt},
      {"an attempt 16000 frames ago goes", 416000, 0, 400000, PlannedPiece{0, 416000, 0, false}},
      {"30 s pending never waits", 480000, 0, 479999, PlannedPiece{0, 480000, 0, true}},
      {"more than 30 s pending is cut at 30 s", 500000, 0, 499000, PlannedPiece{0, 480000, 0, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressivePlan::next(c.total, c.cursor, c.lastAttempt), c.piece) << c.name;
  }
}

// The final piece has no minimum or maximum length: it runs from the overlap before the cursor to
// the end of the recording, here 19 s long. The overlap shrinks to the cursor itself when that is
// below 16000.
TEST(ProgressivePlanTest, FinalPieceIsTheRestWithItsOverlap) {
  // The extra parentheses are needed because the preprocessor would split the braced commas into
  // separate macro arguments.
  EXPECT_EQ(ProgressivePlan::final(63 * 16000, 45 * 16000), (FinalPiece{44 * 16000, 63 * 16000, 16000}));
  EXPECT_EQ(ProgressivePlan::final(300000, 0), (FinalPiece{0, 300000, 0}));
  EXPECT_EQ(ProgressivePlan::final(300000, 9000), (FinalPiece{0, 300000, 9000}));
}

// A run with live piece 0 over [start, end) in flight.
ProgressiveRun runWithPiece(std::int64_t start, std::int64_t end, std::int64_t cursor = 0) {
  ProgressiveRun run("S");
  // A non-zero cursor is reached by committing piece 0 over [0, cursor) with a cut at its very
  // end. The piece left in flight is then S-seg-1, not S-seg-0.
  if (cursor > 0) {
    run.pieceSent({run.pieceID(), 0, cursor, "/w/p0.wav", false});
    run.applyReply(Json{{"id", "S-seg-0"}, {"segment", {{"committed", true}, {"cut_frame", cursor}}}});
  }
  run.pieceSent({run.pieceID(), start, end, "/w/p.wav", false});
  return run;
}

// A cut is valid only if it lands past the cursor and not past the piece end. With start 284000,
// cut 100000 moves the cursor to 384000 and cut 416000 to 700000, while 16000 lands on 300000 and
// gains nothing. Bad results and failures keep the cursor and set degraded; a busy worker or a
// missing pause only records the piece end, 700000, as the last attempt.
TEST(ProgressiveRunTest, PieceRepliesMoveTheCursorOnlyOnAValidCommit) {
  struct Case {
    const char* name;
    Json reply;
    PieceVerdict verdict;
    std::int64_t cursor;
    std::optional<std::int64_t> lastAttempt;
    bool degraded;
  };
  const Json segmentOK = {{"committed", true}, {"cut_frame", 384000}};
  // Adding the piece start 284000 to this value would overflow a signed 64-bit integer, so the
  // range check has to reject the cut before any such sum.
  const std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
  // Piece over [284000, 700000) with the cursor at 300000.
  const std::vector<Case> cases = {
      {"commit", {{"segment", {{"committed", true}, {"cut_frame", 100000}}}, {"decode_seconds", 1.5}},
       PieceVerdict::committed, 384000, std::nullopt, false},
      {"cut exactly at the end", {{"segment", {{"committed", true}, {"cut_frame", 416000}}}},
       PieceVerdict::committed, 700000, std::nullopt, false},
      {"cut at the overlap (on the cursor)", {{"segment", {{"committed", true}, {"cut_frame", 16000}}}},
       PieceVerdict::badResult, 300000, std::nullopt, true},
      {"cut past the end", {{"segment", {{"committed", true}, {"cut_frame", 416001}}}}, PieceVerdict::badResult,
       300000, std::nullopt, true},
      {"cut that overflows", {{"segment", {{"committed", true}, {"cut_frame", max64}}}}, PieceVerdict::badResult,
       300000, std::nullopt, true},
      {"cut negative", {{"segment", {{"committed", true}, {"cut_frame", -5}}}}, PieceVerdict::badResult, 300000,
       std::nullopt, true},
      {"cut of another type", {{"segment", {{"committed", true}, {"cut_frame", "100000"}}}},
       PieceVerdict::badResult, 300000, std::nullopt, true},
      {"cut missing", {{"segment", {{"committed", true}}}}, PieceVerdict::badResult, 300000, std::nullopt, true},
      {"committed missing", {{"segment", {{"cut_frame", 100000}}}}, PieceVerdict::badResult, 300000, std::nullopt,
       true},
      {"committed not a Boolean", {{"segment", {{"committed", 1}, {"cut_frame", 100000}}}},
       PieceVerdict::badResult, 300000, std::nullopt, true},
      {"segment not an object", {{"segment", "yes"}}, PieceVerdict::badResult, 300000, std::nullopt, true},
      {"no pause yet", {{"segment", {{"committed", false}}}}, PieceVerdict::notCommitted, 300000, 700000, false},
      {"busy", {{"type", "error"}, {"reason", "Worker BUSY now"}}, PieceVerdict::busy, 300000, 700000, false},
      {"other error, even with a segment", {{"type", "error"}, {"reason", "oops"}, {"segment", segmentOK}},
       PieceVerdict::failed, 300000, std::nullopt, true},
  };
  for (const auto& c : cases) {
    ProgressiveRun run = runWithPiece(284000, 700000, 300000);
    Json reply = c.reply;
    // The helper's own commit used up index 0, so the piece under test answers to index 1.
    reply["id"] = "S-seg-1";
    ASSERT_TRUE(run.ownsReply(reply)) << c.name;
    const auto effect = run.applyReply(reply);
    // A fatal assertion, since the lines below dereference the optional.
    ASSERT_TRUE(effect) << c.name;
    EXPECT_EQ(effect->verdict, c.verdict) << c.name;
    EXPECT_EQ(effect->index, 1) << c.name;
    EXPECT_EQ(effect->piece.file, "/w/p.wav") << c.name;
    EXPECT_EQ(run.cursor(), c.cursor) << c.name;
    EXPECT_EQ(run.lastAttempt(), c.lastAttempt) << c.name;
    EXPECT_EQ(run.degraded(), c.degraded) << c.name;
    EXPECT_FALSE(run.inFlight()) << c.name;
    // Only a commit advances the index; after any other verdict the next piece reuses the same
    // one.
    EXPECT_EQ(run.index(), c.verdict == PieceVerdict::committed ? 2 : 1) << c.name;
  }
}

// An unreadable decode time doesn't spoil the commit: the cut still counts and the time is stored
// as 0. Own audio here is the cut itself, 384000, as both piece start and cursor are 0.
TEST(ProgressiveRunTest, CommitRecordsDecodeTimesAndOwnAudio) {
  ProgressiveRun run = runWithPiece(0, 416000);
  const auto effect =
      run.applyReply(Json{{"id", "S-seg-0"}, {"segment", {{"committed", true}, {"cut_frame", 384000}}},
                          {"decode_seconds", "slow"}});
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->ownFrames, 384000);
  EXPECT_EQ(effect->decodeSeconds, 0);  // not a number reads as 0
  // The braces make a list with one element, so this also checks that the commit added exactly one
  // entry.
  EXPECT_EQ(run.decodeSeconds(), std::vector<double>{0});
  EXPECT_EQ(run.pieceID(), "S-seg-1");
}

// Covers a run with nothing in flight, an id of another index, an id that is a number, and a final
// piece. The final piece's id does match, yet this path refuses its reply and leaves it in flight.
TEST(ProgressiveRunTest, RepliesThatAreNotForTheLivePieceChangeNothing) {
  ProgressiveRun idle("S");
  EXPECT_FALSE(idle.ownsReply(Json{{"id", "S-seg-0"}}));
  EXPECT_FALSE(idle.applyReply(Json{{"id", "S-seg-0"}}));
  ProgressiveRun live = runWithPiece(0, 400000);
  EXPECT_FALSE(live.ownsReply(Json{{"id", "S-seg-7"}}));
  EXPECT_FALSE(live.ownsReply(Json{{"id", 0}}));
  ProgressiveRun final("S");
  final.pieceSent({"S", 0, 10, "/w/f.wav", true});
  EXPECT_TRUE(final.finalInFlight());
  EXPECT_FALSE(final.ownsReply(Json{{"id", "S"}}));
  EXPECT_FALSE(final.applyReply(Json{{"id", "S"}}));
  EXPECT_TRUE(final.inFlight());
}

// The facts ask for long dictation, 99 s of audio and a retry, so the missing keys show that
// segment requests leave them out rather than that nothing set them.
TEST(SegmentRequestTest, LiveAndFinalPiecesCarryTheirSegmentAndNeverLong) {
  TranscriptionRequest::Facts facts;
  facts.id = "S-seg-2";
  facts.path = "/w/segment-S-seg-2.wav";
  facts.language = "en";
  facts.longDictation = true;
  facts.audioSeconds = 99;
  facts.retry = true;
  const Json live = SegmentRequest::build(facts, {"S", 2, 16000, false, true});
  EXPECT_EQ(live["segment"],
            (Json{{"session", "S"}, {"index", 2}, {"overlap_frames", 16000}, {"final", false}, {"force", true}}));
  EXPECT_FALSE(live.contains("long"));
  EXPECT_FALSE(live.contains("force_decode"));
  EXPECT_FALSE(live.contains("mode"));
  facts.mode = "mixed";
  // Force is passed as true again, but a final segment carries no force key.
  const Json last = SegmentRequest::build(facts, {"S", 2, 0, true, true});
  EXPECT_EQ(last["segment"], (Json{{"session", "S"}, {"index", 2}, {"overlap_frames", 0}, {"final", true}}));
  EXPECT_EQ(last["mode"], "mixed");
  EXPECT_EQ(SegmentRequest::cancelLine("S-seg-2"),
            (Json{{"type", "cancel"}, {"id", "cancel-S-seg-2"}, {"target_id", "S-seg-2"}}));
  EXPECT_EQ(SegmentRequest::discardLine("S"), (Json{{"type", "discard"}, {"id", "discard-S"}, {"session", "S"}}));
}

// Plain takes become long above a limit between 30.5 s and 30.6 s, or at any length with
// longDictation. Calibration and testing takes override both: 40 s with longDictation set still
// isn't long.
TEST(TranscriptionRequestTest, LongFollowsLongDictationOrTheLengthForPlainTakesOnly) {
  struct Case {
    bool longDictation;
    double seconds;
    bool calibration, testing, expected;
  };
  const std::vector<Case> cases = {
      {false, 30.5, false, false, false}, {false, 30.6, false, false, true}, {true, 2, false, false, true},
      {true, 40, true, false, false},     {true, 40, false, true, false},
  };
  for (const auto& c : cases) {
    TranscriptionRequest::Facts facts;
    facts.longDictation = c.longDictation;
    facts.audioSeconds = c.seconds;
    facts.take.calibrationActive = c.calibration;
    facts.take.testing = c.testing;
    EXPECT_EQ(TranscriptionRequest::build(facts).contains("long"), c.expected)
        << c.longDictation << " " << c.seconds << " " << c.calibration << c.testing;
  }
  // The two longer values equal half the audio plus 60 s (600 gives 360). By that sum 120 s would
  // get only 120, so the expected 180 acts as a floor.
  EXPECT_EQ(TranscriptionRequest::deadline(120), 180);
  EXPECT_EQ(TranscriptionRequest::deadline(600), 360);
  EXPECT_EQ(TranscriptionRequest::deadline(1800), 960);
}

// Gives each test a fresh directory holding a 32000-frame source, two bytes per frame. The process
// id keeps parallel test processes apart, and clearing the directory first drops leftovers from an
// earlier process with the same id.
class WorkerFileTest : public ::testing::Test {
 protected:
  WorkerFileTest() {
    dir_ = fs::temp_directory_path() / ("worker-file-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    source_ = dir_ / "audio.wav";
    // The stream is local so that it is flushed and closed before a test body reads the file.
    std::ofstream out(source_, std::ios::binary);
    const auto header = pcm16WAVHeader(32000, 16000);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    for (int k = 0; k < 32000; ++k) out.put(char(k & 0x7f)).put(0);
  }
  ~WorkerFileTest() override { fs::remove_all(dir_); }

  // A file that can't be opened reads as an empty string, not as an error.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_, source_;
};

// A link or a file planted at the destination is replaced, never written through.
TEST_F(WorkerFileTest, PieceAndRequestCopiesNeverWriteThroughAPlantedName) {
  // The victim is reachable through both destinations, by symlink and by hard link, so writing or
  // changing the mode in place would show up in its content or in its 0644 mode.
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "precious";
  ::chmod(victim.c_str(), 0644);
  const fs::path piece = dir_ / "segment-S-seg-0.wav";
  const fs::path copy = dir_ / "request-S.wav";
  fs::create_symlink(victim, piece);
  fs::create_hard_link(victim, copy);

  ASSERT_TRUE(writePCM16Window(source_, 16000, 32000, piece));
  ASSERT_TRUE(copyIntoWorkerFolder(source_, copy));

  EXPECT_EQ(read(victim), "precious");
  struct stat info {};
  ASSERT_EQ(::stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // Checked before the mode, because stat follows symlinks and would report the target's.
  EXPECT_FALSE(fs::is_symlink(piece));
  // A 44-byte header plus 16000 frames of two bytes.
  EXPECT_EQ(fs::file_size(piece), 44u + 32000u);
  ASSERT_EQ(::stat(piece.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(read(copy), read(source_));
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A single link shows that the copy is a new file and no longer a second name for the victim.
  EXPECT_EQ(info.st_nlink, 1u);
}

// The 2^40-frame window is well formed but would need 2 TiB, so it must be compared with the
// source length before a buffer is sized. The 64-bit maximum can't even be doubled into bytes and
// is refused earlier, with a different message.
TEST_F(WorkerFileTest, AWindowPastTheAudioFailsWithoutAllocatingOrLeavingAFile) {
  const fs::path piece = dir_ / "p.wav";
  const auto far = writePCM16Window(source_, 0, std::int64_t(1) << 40, piece);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().message, "Recording window runs past the recorded audio");
  const auto huge = writePCM16Window(source_, 0, std::numeric_limits<std::int64_t>::max(), piece);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, "Invalid recording window");
  EXPECT_FALSE(fs::exists(piece));
  // A missing source must fail without leaving an empty destination behind.
  EXPECT_FALSE(copyIntoWorkerFolder(dir_ / "missing.wav", piece));
  EXPECT_FALSE(fs::exists(piece));
}

}  // namespace
}  // namespace tavrin
