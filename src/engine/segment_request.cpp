/*
 * Builds the JSON lines for the pieces of a long dictation. A piece request is the facts' common
 * fields plus a segment object; build() makes that object from a SegmentSpec and hands over to
 * withSegmentObject(), which also takes a ready-made one. The cancel and discard lines stand alone
 * and need just an id.
 */
#include "engine/segment_request.h"

namespace tavrin {

platform::Json SegmentSpec::toJson() const {
  platform::Json object = platform::Json::object();
  object["session"] = session;
  object["index"] = index;
  object["overlap_frames"] = overlapFrames;
  object["final"] = final;
  if (!final) object["force"] = force;
  return object;
}

platform::Json SegmentRequest::build(const TranscriptionRequest::Facts& facts, const SegmentSpec& segment) {
  return withSegmentObject(facts, segment.toJson());
}

platform::Json SegmentRequest::withSegmentObject(const TranscriptionRequest::Facts& facts,
                                                 const platform::Json& segment) {
  platform::Json request = platform::Json::object();
  request["id"] = facts.id;
  request["path"] = facts.path;
  request["language"] = facts.language;
  request["segment"] = segment;
  if (facts.mode) request["mode"] = *facts.mode;
  // Merged after the fixed keys, so a model field with the same name replaces the value set above.
  // The type test skips facts without model fields.
  if (facts.modelFields.is_object()) request.update(facts.modelFields);
  addTextRuleFields(request, facts.switches, facts.take);
  return request;
}

platform::Json SegmentRequest::cancelLine(const std::string& pieceID) {
  // For piece "p7" the line's own id is "cancel-p7" and target_id is "p7".
  return platform::Json{{"type", "cancel"}, {"id", "cancel-" + pieceID}, {"target_id", pieceID}};
}

platform::Json SegmentRequest::discardLine(const std::string& session) {
  return platform::Json{{"type", "discard"}, {"id", "discard-" + session}, {"session", session}};
}

}  // namespace tavrin
