// ProgressivePlan: when a long dictation cuts its next live piece and what the
// final piece covers. Frames are 16 kHz frames in signed 64-bit arithmetic.
// A piece holds at least 25 s of new audio (30 s at most, then it is forced)
// and repeats up to 1 s before the cursor so the engine can join the pieces.
// Pure functions; no state.
#pragma once

#include <cstdint>
#include <optional>

namespace tavrin {

struct PlannedPiece {
  std::int64_t start = 0;    // first frame, overlap included
  std::int64_t end = 0;      // one past the last frame
  std::int64_t overlap = 0;  // frames before the cursor
  bool force = false;        // holds the hard maximum of new frames

  bool operator==(const PlannedPiece&) const = default;
};

struct FinalPiece {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t overlap = 0;

  bool operator==(const FinalPiece&) const = default;
};

class ProgressivePlan {
 public:
  static constexpr std::int64_t rate = 16000;
  static constexpr std::int64_t target = 400000;
  static constexpr std::int64_t hardMax = 480000;
  static constexpr std::int64_t overlap = 16000;

  ProgressivePlan() = delete;

  // The live piece due now, or none. After an attempt that was not committed
  // the next one waits for 1 s of new audio, unless 30 s are pending.
  static std::optional<PlannedPiece> next(std::int64_t total, std::int64_t cursor,
                                          std::optional<std::int64_t> lastAttempt);
  // Everything after the cursor, with the overlap before it.
  static FinalPiece final(std::int64_t total, std::int64_t cursor);
};

}  // namespace tavrin
