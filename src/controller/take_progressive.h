// TakeProgressive: the take's side of long dictation. While a long take
// records, each tick cuts the next live piece from the growing recording into
// the worker folder and sends it; piece replies move the run's cursor. At stop
// the final piece covers only the audio after the last cut; the worker answers
// it with the whole joined text as an ordinary result. A final piece refused
// for its segment session falls back to one whole-file request; a busy one is
// sent again, at most 20 times, 0.3 s apart. Cancel withdraws the piece in
// flight and drops the worker's session.
//
// Belongs to a TakeSession and reaches the take's parts through it; owns the
// take's `ProgressiveRun`. Main thread only. Piece files are created new
// (never through a planted name) with mode 0600.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/progressive_plan.h"
#include "engine/progressive_run.h"
#include "engine/worker_reply.h"
#include "platform/json.h"

namespace tavrin {

class TakeSession;

class TakeProgressive {
 public:
  static constexpr int maxBusyResends = 20;
  static constexpr double busyResendDelay = 0.3;

  explicit TakeProgressive(TakeSession& session);
  ~TakeProgressive();
  TakeProgressive(const TakeProgressive&) = delete;
  TakeProgressive& operator=(const TakeProgressive&) = delete;

  // A take starts: a fresh run for a long take, none otherwise.
  void begin(bool longTake);
  const std::optional<ProgressiveRun>& run() const { return run_; }

  // The request line of a live piece: the take's request fields (text rules
  // and learned corrections included) for the piece's file, and `segment`.
  platform::Json liveRequest(const std::string& id, const std::filesystem::path& path,
                             const platform::Json& segment) const;
  // Cuts and sends the next live piece when one is due (once a second while recording).
  void tick();
  // The reply answers the live piece in flight.
  bool ownsReply(const platform::Json& reply) const { return run_ && run_->ownsReply(reply); }
  void pieceResult(const platform::Json& reply);
  // Sends the final piece (or waits for the live piece in flight).
  void sendFinalPiece();
  // An error reply while the final piece is in flight: true when handled here
  // (whole-file fallback or busy re-send); false goes on as an ordinary error.
  bool finalPieceError(const WorkerReply& reply);
  // Cancel: withdraws the piece in flight and drops the worker's session.
  void discard();
  // The take ended: its run goes with it, so nothing of it answers a later reply.
  void end() { run_.reset(); }

 private:
  // Why a live piece could not be sent, or empty.
  std::string submitPiece(const PlannedPiece& piece, const std::string& id, const std::filesystem::path& file);
  void logPieceReply(const PieceReplyEffect& effect, const platform::Json& reply) const;

  TakeSession& session_;
  std::optional<ProgressiveRun> run_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
