// WorkerReply: one parsed reply line of the worker, as the take reads it:
// "ready", a result (text, raw text, speech detection) or an error (reason
// and its failure kind). The whole object stays beside the parsed fields for
// the log's field rules, the decode metrics and the on-device model's
// "gemma" object, which the indicator's texts read. A value type; parsing never throws.
#pragma once

#include <optional>
#include <string>

#include "engine/worker_protocol.h"
#include "platform/json.h"

namespace tavrin {

struct WorkerReply {
  enum class Kind { ready, result, error };

  Kind kind = Kind::result;
  std::optional<std::string> id;
  // A result.
  std::optional<std::string> text;
  std::optional<std::string> rawText;
  std::optional<bool> speechDetected;
  // An error.
  std::string reason;
  WorkerFailureKind failureKind = WorkerFailureKind::request;
  // "ready".
  bool asrFallback = false;
  bool punctuationReady = false;

  platform::Json object;

  // Nothing for a value that is not an object.
  static std::optional<WorkerReply> parse(const platform::Json& object);

  // A result whose text holds more than blanks and whose speech was not denied.
  bool hasWords() const;
  bool isFor(const std::string& takeID) const { return id && *id == takeID; }
};

}  // namespace tavrin
