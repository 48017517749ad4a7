/*
 * Turns one line of tool output into an event and picks its mark for the log. `parse` fills the
 * event after step and status have passed their checks, so an event it returns has a known status;
 * the other values may be absent.
 */
#include "setup/setup_event.h"

#include <array>
#include <cmath>

namespace tavrin {

namespace {

bool knownStatus(const std::string& status) {
  static const std::array<const char*, 4> words{"start", "ok", "error", "progress"};
  for (const char* word : words) {
    if (status == word) return true;
  }
  return false;
}

}  // namespace

std::optional<SetupEvent> SetupEvent::parse(std::string_view line) {
  // Tool lines are short; a deeply nested one is not an event we read.
  platform::JsonParseOptions options;
  options.maxDepth = 64;
  auto parsed = platform::parseJson(line, options);
  if (!parsed.value || !parsed.value->is_object()) return std::nullopt;
  const platform::Json& object = *parsed.value;
  auto step = platform::jsonString(object, "step");
  auto status = platform::jsonString(object, "status");
  if (!step || !status || !knownStatus(*status)) return std::nullopt;
  SetupEvent event;
  event.step_ = std::move(*step);
  event.status_ = std::move(*status);
  if (auto pct = platform::jsonDouble(object, "pct"); pct && std::isfinite(*pct)) event.pct_ = *pct;
  event.detail_ = platform::jsonStringOr(object, "detail", "");
  event.level_ = platform::jsonString(object, "level");
  // Copied into the event, since the parsed object ends with this call.
  if (const auto* data = platform::jsonObject(object, "data")) event.data_ = *data;
  return event;
}

const platform::Json* SetupEvent::dataMember(std::string_view key) const {
  if (!data_) return nullptr;
  return platform::jsonMember(*data_, key);
}

std::string SetupEvent::symbol() const {
  if (status_ == "error") return "\u2717";
  // Status is looked at before level: an "ok" with level "warn" still gets the tick, and "warn"
  // changes the mark of "start" and "progress".
  if (status_ == "ok") return level_ == "skip" ? "\u2013" : "\u2713";
  return level_ == "warn" ? "!" : "\u25CF";
}

}  // namespace tavrin
