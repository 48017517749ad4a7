/*
 * Tracks a long take as one live piece after another. A sent piece stays in flight until its reply
 * is applied or it is dropped; a valid commit moves the cursor and index on, while other replies
 * either set when to try again or degrade the run. Replies should pass ownsReply before
 * applyReply, which does not compare ids itself.
 */
#include "engine/progressive_run.h"

#include "platform/unicode.h"

namespace tavrin {

std::string ProgressiveRun::pieceID() const { return session_ + "-seg-" + std::to_string(index_); }

std::string ProgressiveRun::pieceFileName(const std::string& pieceID) { return "segment-" + pieceID + ".wav"; }

bool ProgressiveRun::ownsReply(const platform::Json& reply) const {
  if (!inFlight_ || inFlight_->final) return false;
  const auto id = platform::jsonString(reply, "id");
  return id && *id == inFlight_->id;
}

std::optional<PieceInFlight> ProgressiveRun::dropInFlight() {
  auto piece = std::move(inFlight_);
  // Moving from an optional leaves it engaged, so it must be reset for inFlight_ to read as empty.
  inFlight_.reset();
  return piece;
}

std::optional<PieceReplyEffect> ProgressiveRun::applyReply(const platform::Json& reply) {
  if (!inFlight_ || inFlight_->final) return std::nullopt;
  PieceReplyEffect effect;
  effect.piece = std::move(*inFlight_);
  inFlight_.reset();
  // Taken before applySegment can raise index_, so the effect carries the index of the piece that
  // was answered.
  effect.index = index_;
  if (platform::jsonStringOr(reply, "type", "") == "error") {
    // Judged as an error even when a "segment" object comes with it.
    if (platform::lowercased(platform::jsonStringOr(reply, "reason", "")).find("busy") != std::string::npos) {
      // Remembering the end makes ProgressivePlan::next wait for new audio before the retry; the
      // cursor stays, so no frames are skipped.
      lastAttempt_ = effect.piece.end;
      effect.verdict = PieceVerdict::busy;
    } else {
      degraded_ = true;
      effect.verdict = PieceVerdict::failed;
    }
    return effect;
  }
  effect.verdict = applySegment(reply, effect.piece, effect);
  if (effect.verdict == PieceVerdict::badResult) degraded_ = true;
  return effect;
}

PieceVerdict ProgressiveRun::applySegment(const platform::Json& reply, const PieceInFlight& piece,
                                          PieceReplyEffect& effect) {
  static const platform::Json empty = platform::Json::object();
  const platform::Json* found = platform::jsonObject(reply, "segment");
  // A missing segment reads as an empty object, has no "committed" value and so ends as badResult.
  const platform::Json& segment = found ? *found : empty;
  const auto committed = platform::jsonBool(segment, "committed");
  if (committed && *committed) {
    const auto cutFrame = platform::jsonInt(segment, "cut_frame");
    std::int64_t cut = 0;
    // cut_frame counts from the start of the piece, overlap included: start 464000 and cut_frame
    // 300000 give a cut at 764000. The checked addition rejects a value that would overflow.
    if (!cutFrame || __builtin_add_overflow(piece.start, *cutFrame, &cut)) return PieceVerdict::badResult;
    // The cut must lie past the cursor and within the piece. This keeps the cursor moving forward
    // and ownFrames above zero: with the cursor at 480000, a cut at 764000 commits 284000 new
    // frames.
    if (cut <= cursor_ || cut > piece.end) return PieceVerdict::badResult;
    effect.decodeSeconds = platform::jsonDoubleOr(reply, "decode_seconds", 0);
    effect.ownFrames = cut - cursor_;
    decodeSeconds_.push_back(effect.decodeSeconds);
    cursor_ = cut;
    index_ += 1;
    // The new cursor starts a fresh window, so the wait after an uncommitted attempt no longer
    // applies.
    lastAttempt_.reset();
    return PieceVerdict::committed;
  }
  if (committed && !*committed) {
    lastAttempt_ = piece.end;
    return PieceVerdict::notCommitted;
  }
  return PieceVerdict::badResult;
}

}  // namespace tavrin
