/*
 * Maps stored seconds to one of the fixed limits, moves the older on/off setting over to that
 * form, and formats the recording timer. migrate reads both preferences, lets resolve pick the
 * limit, and leaves a listed integer under the new key with the old key removed, so running it
 * again changes nothing.
 */
#include "capture/recording_limit.h"

#include <algorithm>
#include <cstdio>

namespace tavrin {

const std::vector<RecordingLimit>& RecordingLimits::allCases() {
  static const std::vector<RecordingLimit> all = {RecordingLimit::thirtySeconds, RecordingLimit::twoMinutes,
                                                  RecordingLimit::tenMinutes, RecordingLimit::thirtyMinutes};
  return all;
}

std::optional<RecordingLimit> RecordingLimits::fromRawValue(long long seconds) {
  // Only an exact match counts: 120 gives two minutes, 45 gives nothing.
  for (auto limit : allCases()) {
    if (rawValue(limit) == seconds) return limit;
  }
  return std::nullopt;
}

std::string RecordingLimits::title(RecordingLimit limit) {
  switch (limit) {
    case RecordingLimit::thirtySeconds: return "30 seconds";
    case RecordingLimit::twoMinutes: return "2 minutes";
    case RecordingLimit::tenMinutes: return "10 minutes";
    case RecordingLimit::thirtyMinutes: return "30 minutes";
  }
  return "10 minutes";
}

namespace {
std::optional<long long> storedInteger(const std::optional<platform::Json>& stored) {
  if (!stored || !stored->is_number_integer()) return std::nullopt;
  return stored->get<long long>();
}
}  // namespace

RecordingLimit RecordingLimits::resolve(const std::optional<platform::Json>& stored, bool legacyLong) {
  if (auto seconds = storedInteger(stored)) {
    if (auto limit = fromRawValue(*seconds)) return *limit;
  }
  // A missing, non-integer or unlisted value such as 45 lands here; only then does the older flag
  // matter.
  return legacyLong ? RecordingLimit::twoMinutes : RecordingLimit::tenMinutes;
}

RecordingLimit RecordingLimits::migrate(platform::Preferences& preferences) {
  const auto stored = preferences.object(preferenceKey);
  const auto limit = resolve(stored, preferences.storedBool(legacyKey).value_or(false));
  // Written only when the stored value is not already this limit. The older key has to be read
  // before it is removed below, or its choice would be lost.
  if (storedInteger(stored) != std::optional<long long>(rawValue(limit))) {
    preferences.set(preferenceKey, platform::Json(rawValue(limit)));
  }
  preferences.remove(legacyKey);
  return limit;
}

std::optional<std::pair<std::string, bool>> recordingTimerLabel(int elapsed, int limit) {
  if (limit < 31) return std::nullopt;
  const int e = std::clamp(elapsed, 0, limit);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", e / 60, e % 60);
  // With a limit of 600, elapsed 545 gives "09:05" and true, as 55 seconds remain; the flag first
  // turns true at 540.
  return std::make_pair(std::string(text), limit - e <= 60);
}

}  // namespace tavrin
