/*
 * Splits a long take into pieces while it is still being recorded and sends each to the worker as
 * its own WAV file, so that only the remainder is left at the stop. run_ holds the cursor, the
 * piece in flight and the piece index; it is empty for a take that is not long. One piece is in
 * flight at a time: tick() sends it, and pieceResult() applies the reply before the next piece or
 * the final one goes out. An error on the final piece can lead to a request for the whole take or
 * a delayed resend.
 */
#include "controller/take_progressive.h"

#include <chrono>
#include <system_error>

#include "capture/pcm16_wav.h"
#include "controller/take_session.h"
#include "engine/progressive_plan.h"
#include "engine/segment_request.h"
#include "platform/unicode.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a missing or locked file from throwing; a leftover file does not
// stop the take.
void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

double seconds(std::int64_t frames) { return double(frames) / double(ProgressivePlan::rate); }

}  // namespace

TakeProgressive::TakeProgressive(TakeSession& session) : session_(session) {}

TakeProgressive::~TakeProgressive() { *alive_ = false; }

// The reset comes first so that a take that is not long cannot inherit the cursor or index of the
// one before. The take's id names the worker session that its pieces share.
void TakeProgressive::begin(bool longTake) {
  run_.reset();
  if (longTake) run_.emplace(session_.controller().take.id().string());
}

// ---- Live pieces ----

void TakeProgressive::tick() {
  Dictation& d = session_.controller();
  EngineWorker& engine = session_.engine();
  // A degraded run sends no more live pieces; the audio after its cursor waits for the final
  // piece.
  if (!d.recording() || !run_ || run_->inFlight() || run_->degraded()) return;
  if (!engine.workerReady() && !engine.usesLineSink()) return;
  const auto total = session_.capture().longCaptureFrames();
  const auto& folder = engine.workerDirectory();
  if (!total || !folder || !session_.audioURL()) return;
  const auto piece = ProgressivePlan::next(*total, run_->cursor(), run_->lastAttempt());
  if (!piece) return;
  const std::string id = run_->pieceID();
  const fs::path file = *folder / ProgressiveRun::pieceFileName(id);
  const std::string error = submitPiece(*piece, id, file);
  if (!error.empty()) {
    // pieceSent() has not been called yet, so nothing is in flight and the failed stretch is still
    // ahead of the cursor. The final piece, planned from that cursor, picks it up.
    removeQuietly(file);
    run_->degrade();
    d.diag.log(DiagnosticLevel::warn, "segment", "submit-failed",
               {{"id", DiagnosticValue::s(session_.logID())},
                {"index", DiagnosticValue::i(run_->index())},
                {"error", DiagnosticValue::s(DiagnosticsLog::redact(error))}});
    return;
  }
  run_->pieceSent({id, piece->start, piece->end, file, false});
  d.diag.log(DiagnosticLevel::debug, "segment", "submit",
             {{"id", DiagnosticValue::s(session_.logID())},
              {"index", DiagnosticValue::i(run_->index())},
              {"audio_s", DiagnosticValue::d(seconds(piece->end - piece->start))},
              {"force", DiagnosticValue::b(piece->force)}});
}

platform::Json TakeProgressive::liveRequest(const std::string& id, const fs::path& path,
                                            const platform::Json& segment) const {
  return SegmentRequest::withSegmentObject(session_.request().facts(id, path.string()), segment);
}

// Returns an empty string on success and the error text otherwise. The WAV is written before the
// request line, because the worker is given only its path.
std::string TakeProgressive::submitPiece(const PlannedPiece& piece, const std::string& id, const fs::path& file) {
  const auto written = writePCM16Window(*session_.audioURL(), piece.start, piece.end, file);
  if (!written) return written.error().message;
  const SegmentSpec segment{run_->session(), run_->index(), piece.overlap, false, piece.force};
  const auto request = liveRequest(id, file, segment.toJson());
  if (!session_.engine().writeWorkerLine(request)) return TakeRequest::connectionClosed;
  return "";
}

void TakeProgressive::pieceResult(const platform::Json& reply) {
  if (!run_) return;
  const auto effect = run_->applyReply(reply);
  // A reply that the run does not accept changes nothing: no file is removed and no new piece is
  // started.
  if (!effect) return;
  removeQuietly(effect->piece.file);
  logPieceReply(*effect, reply);
  // The stop came while this piece was in flight, so the final piece goes now. This is tested
  // before recording(), as no further live piece may be cut once the final one is due.
  if (run_->finalPending()) {
    session_.request().send();
    return;
  }
  // Enough audio for another piece may have gathered during the decode, so the plan is asked again
  // at once.
  if (session_.controller().recording()) tick();
}

void TakeProgressive::logPieceReply(const PieceReplyEffect& effect, const platform::Json& reply) const {
  auto& log = session_.controller().diag;
  const auto id = DiagnosticValue::s(session_.logID());
  const auto index = DiagnosticValue::i(effect.index);
  switch (effect.verdict) {
    case PieceVerdict::committed:
      log.log(DiagnosticLevel::info, "segment", "result",
              {{"id", id},
               {"index", index},
               {"own_s", DiagnosticValue::d(seconds(effect.ownFrames))},
               {"decode_s", DiagnosticValue::d(effect.decodeSeconds)}});
      return;
    case PieceVerdict::failed: {
      DiagnosticFields fields = {{"id", id}, {"index", index}};
      for (auto& field : DiagnosticsLog::requestErrorFields(reply)) fields.push_back(std::move(field));
      log.log(DiagnosticLevel::warn, "segment", "error", fields);
      return;
    }
    case PieceVerdict::badResult:
      log.log(DiagnosticLevel::warn, "segment", "bad-result", {{"id", id}, {"index", index}});
      return;
    // These two verdicts leave no log line, though the piece's file has already been removed.
    case PieceVerdict::notCommitted:
    case PieceVerdict::busy:
      return;
  }
}

// ---- The final piece ----

void TakeProgressive::sendFinalPiece() {
  if (!run_) return;
  Dictation& d = session_.controller();
  if (run_->inFlight()) {
    // The live piece's reply sends the final piece from the cursor it leaves.
    run_->setFinalPending(true);
    d.refresh("Working on it…", "", StatusTone::busy);
    return;
  }
  const auto& folder = session_.engine().workerDirectory();
  if (!folder) return session_.request().submitFailed("Local model session unavailable");
  const std::int64_t total = session_.captureFrames().value_or(0);
  const FinalPiece piece = ProgressivePlan::final(total, run_->cursor());
  // The final piece goes under the take's own id, not a piece id.
  const std::string id = d.take.id().string();
  const fs::path file = *folder / ("request-" + id + ".wav");
  const auto written = writePCM16Window(*session_.audioURL(), piece.start, piece.end, file);
  if (!written) return session_.request().submitFailed(written.error().message);
  // The fourth value is true here and false in submitPiece(); it tells the worker's session that
  // this piece is the last.
  const SegmentSpec segment{run_->session(), run_->index(), piece.overlap, true, false};
  session_.request().markSubmitted(file);
  run_->pieceSent({id, piece.start, piece.end, file, true});
  run_->setFinalPending(false);
  const auto request = SegmentRequest::build(session_.request().facts(id, file.string()), segment);
  if (!session_.engine().writeWorkerLine(request)) {
    return session_.request().submitFailed(TakeRequest::connectionClosed);
  }
  // Counted from the start of transcription, so it includes any wait for a live piece's reply. In
  // a take of 100 s whose final piece starts at 70 s, final_audio_s is 30 and audio_s is 100.
  const double waited = std::chrono::duration<double>(session_.now() - d.take.transcriptionStarted()).count();
  d.diag.log(DiagnosticLevel::info, "request", "submit",
             {{"id", DiagnosticValue::s(session_.logID())},
              {"language", DiagnosticValue::s(DiagnosticsLog::identifier(request["language"].get<std::string>()))},
              {"mode", DiagnosticValue::s(request.contains("mode") ? request["mode"].get<std::string>() : "default")},
              {"long", DiagnosticValue::b(true)},
              {"live_pieces", DiagnosticValue::i(run_->index())},
              {"degraded", DiagnosticValue::b(run_->degraded())},
              {"final_audio_s", DiagnosticValue::d(seconds(total - piece.start))},
              {"audio_s", DiagnosticValue::d(seconds(total))},
              {"wait_s", DiagnosticValue::d(waited)}});
  d.refresh("Working on it…", "", StatusTone::busy);
}

// Returns true when the error was dealt with here by sending again, and false when the caller must
// handle it. Either way the piece is no longer in flight and its file is gone once the first test
// is passed.
bool TakeProgressive::finalPieceError(const WorkerReply& reply) {
  if (!run_ || !run_->finalInFlight() || reply.kind != WorkerReply::Kind::error) return false;
  Dictation& d = session_.controller();
  const std::string reason = platform::lowercased(reply.reason);
  if (const auto piece = run_->dropInFlight()) removeQuietly(piece->file);
  session_.request().forgetWorkerAudio();
  // The worker's session no longer matches this run, so the committed pieces cannot be built on.
  // The log line reads the index before run_ is emptied; without a run, the take is sent again as
  // a whole.
  if (reason.find("segment session") != std::string::npos || reason.find("segment out of order") != std::string::npos) {
    d.diag.log(DiagnosticLevel::warn, "segment", "fallback-whole",
               {{"id", DiagnosticValue::s(session_.logID())}, {"kept", DiagnosticValue::i(run_->index())}});
    run_.reset();
    session_.request().clearSubmitted();
    session_.request().send();
    return true;
  }
  // run_ is kept here, so the resend is planned from the same cursor and index. The retry count
  // lives in it too, and once the limit is reached a busy reply is left to the caller.
  if (reason.find("busy") != std::string::npos && run_->busyRetries() < maxBusyResends) {
    run_->countBusyRetry();
    session_.request().clearSubmitted();
    // Copied before the wait, so that a resend falling due after another take has begun is
    // dropped.
    const TakeId take = d.take.id();
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().asyncAfter(busyResendDelay, [this, alive, take] {
      const auto live = alive.lock();
      Dictation& dictation = session_.controller();
      if (!live || !*live || dictation.take.id() != take || !dictation.child()) return;
      session_.request().send();
    });
    return true;
  }
  return false;
}

// ---- Cancel ----

void TakeProgressive::discard() {
  if (!run_) return;
  EngineWorker& engine = session_.engine();
  const bool inFlight = run_->inFlight().has_value();
  if (inFlight) {
    // The cancel line always goes before the discard line.
    engine.writeWorkerLine(SegmentRequest::cancelLine(run_->inFlight()->id));
    removeQuietly(run_->inFlight()->file);
  }
  // The worker is told to discard the session only if a piece was kept or is in flight; otherwise
  // there is nothing there to drop.
  if (run_->index() > 0 || inFlight) engine.writeWorkerLine(SegmentRequest::discardLine(run_->session()));
  session_.controller().diag.log(DiagnosticLevel::info, "segment", "discard",
                                 {{"id", DiagnosticValue::s(session_.logID())},
                                  {"kept", DiagnosticValue::i(run_->index())},
                                  {"in_flight", DiagnosticValue::b(inFlight)}});
  run_.reset();
}

}  // namespace tavrin
