// SegmentRequest: the lines a long dictation sends the worker for its pieces:
// the request of a live or final piece (a whole-recording request's common
// fields plus the segment object, never "long" or "force_decode"), and the
// control lines that withdraw a piece and drop a session. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/transcription_request.h"
#include "platform/json.h"

namespace tavrin {

struct SegmentSpec {
  std::string session;
  std::int64_t index = 0;
  std::int64_t overlapFrames = 0;
  bool final = false;
  bool force = false;  // live pieces only

  // Five keys for a live piece; four for the final piece (no "force").
  platform::Json toJson() const;
};

class SegmentRequest {
 public:
  // `facts.id` and `facts.path` name the piece; audio seconds and retry are not read.
  static platform::Json build(const TranscriptionRequest::Facts& facts, const SegmentSpec& segment);
  // The same with the segment object as given.
  static platform::Json withSegmentObject(const TranscriptionRequest::Facts& facts, const platform::Json& segment);
  static platform::Json cancelLine(const std::string& pieceID);
  static platform::Json discardLine(const std::string& session);
};

}  // namespace tavrin
