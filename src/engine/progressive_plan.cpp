/*
 * Works out the frame ranges of live and final pieces from the frames recorded so far and the
 * cursor.
 */
#include "engine/progressive_plan.h"

#include <algorithm>

namespace tavrin {

std::optional<PlannedPiece> ProgressivePlan::next(std::int64_t total, std::int64_t cursor,
                                                  std::optional<std::int64_t> lastAttempt) {
  const std::int64_t pending = total - cursor;
  if (pending < target) return std::nullopt;
  // After an attempt that ended at 400000, the next one waits until total reaches 416000.
  if (lastAttempt && total - *lastAttempt < rate && pending < hardMax) return std::nullopt;
  PlannedPiece piece;
  piece.overlap = std::min(cursor, overlap);
  piece.start = cursor - piece.overlap;
  // With cursor 480000 and total 900000, the piece runs from 464000 to 900000 and is not forced;
  // from total 960000 on it ends at 960000 and is.
  piece.end = std::min(cursor + hardMax, total);
  piece.force = piece.end - cursor >= hardMax;
  return piece;
}

FinalPiece ProgressivePlan::final(std::int64_t total, std::int64_t cursor) {
  FinalPiece piece;
  piece.overlap = std::min(cursor, overlap);
  piece.start = cursor - piece.overlap;
  piece.end = total;
  return piece;
}

}  // namespace tavrin
