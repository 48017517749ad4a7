/*
 * Sorts a worker's JSON object into a ready, result or error reply by its "type", cleaning the
 * spoken text before it is stored, so that hasWords can then tell whether a result is worth
 * delivering.
 */
#include "engine/worker_reply.h"

#include "platform/unicode.h"
#include "text/text_unicode.h"

namespace tavrin {
std::optional<WorkerReply> WorkerReply::parse(const platform::Json& object) {
  if (!object.is_object()) return std::nullopt;
  WorkerReply reply;
  // This copy keeps the texts as they arrived; the cleaned ones are in text and rawText.
  reply.object = object;
  const std::string type = platform::jsonStringOr(object, "type", "");
  reply.id = platform::jsonString(object, "id");
  if (type == "ready") {
    reply.kind = Kind::ready;
    reply.asrFallback = platform::jsonMember(object, "asr_fallback") && object["asr_fallback"].is_string();
    reply.punctuationReady = platform::jsonBoolOr(object, "punctuation_ready", false);
    return reply;
  }
  // The engine's and the language model's words are typed into other
  // applications: controls and direction overrides never get that far.
  if (auto text = platform::jsonString(object, "text")) reply.text = text_unicode::deliverable(*text);
  if (auto raw = platform::jsonString(object, "raw_text")) reply.rawText = text_unicode::deliverable(*raw);
  if (type == "error") {
    reply.kind = Kind::error;
    reply.reason = platform::jsonStringOr(object, "reason", "");
    reply.failureKind = workerFailureKind(reply.reason);
    return reply;
  }
  // A missing or unknown type also ends here, because kind starts out as result.
  reply.speechDetected = platform::jsonBool(object, "speech_detected");
  return reply;
}

bool WorkerReply::hasWords() const {
  if (kind != Kind::result || !text) return false;
  // A reply that does not mention speech detection counts as speech; an explicit false rejects it
  // even when there is text.
  return !platform::trimWhitespaceAndNewlines(*text).empty() && speechDetected.value_or(true);
}

}  // namespace tavrin
