// TakeId: the identity of one take. A take makes its id once when it starts;
// the worker echoes it as the request "id", and its first 8 characters in
// lower case are the "id" field of every log line about the take. A fresh id
// (a cancel, a worker recovery) makes replies still on their way stale.
// A value type; copy it freely.
#pragma once

#include <string>

#include "platform/uuid.h"

namespace tavrin {

class TakeId {
 public:
  // A random id that matches no reply yet.
  TakeId() : uuid_(platform::Uuid::random()) {}
  explicit TakeId(const platform::Uuid& uuid) : uuid_(uuid) {}

  static TakeId fresh() { return TakeId(); }

  const platform::Uuid& uuid() const { return uuid_; }
  // The request "id": the canonical upper-case text.
  std::string string() const { return uuid_.string(); }
  // The "id" field of log lines: 8 characters, lower case.
  std::string logID() const { return uuid_.lowercaseString().substr(0, 8); }
  bool matches(const std::string& replyID) const { return replyID == uuid_.string(); }

  bool operator==(const TakeId&) const = default;

 private:
  platform::Uuid uuid_;
};

}  // namespace tavrin
