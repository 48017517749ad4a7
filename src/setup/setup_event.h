// SetupEvent: the reading of one output line of the setup tool. A line is an
// event when it is one JSON object with a string "step" and a "status" of
// "start", "ok", "error" or "progress"; anything else is no event, never an
// error. A plain value; callers use it on one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace tavrin {

class SetupEvent {
 public:
  // The event, or nothing when the line does not have that form.
  static std::optional<SetupEvent> parse(std::string_view line);

  const std::string& step() const { return step_; }
  const std::string& status() const { return status_; }
  // Only finite numbers; anything else reads as absent.
  std::optional<double> pct() const { return pct_; }
  const std::string& detail() const { return detail_; }
  const std::optional<std::string>& level() const { return level_; }
  const std::optional<platform::Json>& data() const { return data_; }
  // A member of `data`, or null when `data` or the key is absent.
  const platform::Json* dataMember(std::string_view key) const;

  // The mark shown before the event in the activity log: ✗ ✓ – ! ●.
  std::string symbol() const;

 private:
  SetupEvent() = default;

  std::string step_;
  std::string status_;
  std::optional<double> pct_;
  std::string detail_;
  std::optional<std::string> level_;
  std::optional<platform::Json> data_;
};

}  // namespace tavrin
