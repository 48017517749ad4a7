// RecordingLimit: the longest long-dictation take the user allows (30 s to
// 30 min), stored as integer seconds under "recordingLimit"; the older Bool
// "experimentalLong" is migrated once. Also the recording timer's label.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/preferences.h"

namespace tavrin {

enum class RecordingLimit : int { thirtySeconds = 30, twoMinutes = 120, tenMinutes = 600, thirtyMinutes = 1800 };

struct RecordingLimits {
  static constexpr const char* preferenceKey = "recordingLimit";
  static constexpr const char* legacyKey = "experimentalLong";
  static const std::vector<RecordingLimit>& allCases();
  static std::optional<RecordingLimit> fromRawValue(long long seconds);
  static std::string title(RecordingLimit limit);
  static RecordingLimit resolve(const std::optional<platform::Json>& stored, bool legacyLong);
  static RecordingLimit migrate(platform::Preferences& preferences);
};

inline int rawValue(RecordingLimit limit) { return static_cast<int>(limit); }

// The timer text ("%02d:%02d") and whether the last minute has begun; none below 31 s.
std::optional<std::pair<std::string, bool>> recordingTimerLabel(int elapsed, int limit);

}  // namespace tavrin
