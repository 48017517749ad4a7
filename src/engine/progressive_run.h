// ProgressiveRun: the record of one long take's transcription in live pieces.
// It names the pieces, remembers the one piece in flight and applies the
// worker's piece replies to its cursor; it never reads a piece's text (the
// worker keeps the session's committed text and returns it all with the final
// piece). A run that meets a failure it does not retry becomes degraded: no
// more live pieces, and the final piece covers everything after the last cut.
//
// A value owned by the take; main thread only. It touches no file: the owner
// writes and removes piece files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace tavrin {

struct PieceInFlight {
  std::string id;
  std::int64_t start = 0;  // overlap included
  std::int64_t end = 0;    // exclusive
  std::filesystem::path file;
  bool final = false;
};

// What a piece reply did to the run.
enum class PieceVerdict {
  committed,     // the cursor moved to the cut
  notCommitted,  // no pause yet: the next attempt covers a longer window
  busy,          // the worker was busy: tried again under the waiting rule
  failed,        // any other error reply: degraded
  badResult,     // neither a valid commit nor "committed" false: degraded
};

struct PieceReplyEffect {
  PieceVerdict verdict = PieceVerdict::badResult;
  PieceInFlight piece;         // the piece answered (its file is the owner's to remove)
  std::int64_t index = 0;      // the run's index before the reply
  std::int64_t ownFrames = 0;  // new frames committed
  double decodeSeconds = 0;
};

class ProgressiveRun {
 public:
  explicit ProgressiveRun(std::string session) : session_(std::move(session)) {}

  const std::string& session() const { return session_; }
  std::int64_t index() const { return index_; }
  std::int64_t cursor() const { return cursor_; }
  const std::optional<std::int64_t>& lastAttempt() const { return lastAttempt_; }
  const std::optional<PieceInFlight>& inFlight() const { return inFlight_; }
  bool degraded() const { return degraded_; }
  bool finalPending() const { return finalPending_; }
  const std::vector<double>& decodeSeconds() const { return decodeSeconds_; }
  int busyRetries() const { return busyRetries_; }

  // The id of the next live piece and the file name it is written to.
  std::string pieceID() const;
  static std::string pieceFileName(const std::string& pieceID);

  // The reply answers the live piece in flight (not the final piece).
  bool ownsReply(const platform::Json& reply) const;
  // The final piece is in flight.
  bool finalInFlight() const { return inFlight_ && inFlight_->final; }

  void pieceSent(PieceInFlight piece) { inFlight_ = std::move(piece); }
  // Applies the reply to the live piece in flight; none when no live piece is.
  std::optional<PieceReplyEffect> applyReply(const platform::Json& reply);
  void degrade() { degraded_ = true; }
  void setFinalPending(bool pending) { finalPending_ = pending; }
  // The final piece came back with an error: nothing is in flight any more.
  std::optional<PieceInFlight> dropInFlight();
  void countBusyRetry() { ++busyRetries_; }

 private:
  PieceVerdict applySegment(const platform::Json& reply, const PieceInFlight& piece, PieceReplyEffect& effect);

  std::string session_;
  std::int64_t index_ = 0;
  std::int64_t cursor_ = 0;
  std::optional<std::int64_t> lastAttempt_;
  std::optional<PieceInFlight> inFlight_;
  bool degraded_ = false;
  bool finalPending_ = false;
  std::vector<double> decodeSeconds_;
  int busyRetries_ = 0;
};

}  // namespace tavrin
