// Calendar time as text. Times are seconds since 1970-01-01 UTC as a double (the
// platform's date value); system_clock time points convert with the helpers below.
//
// Forms written (ISO 8601 internet date-time):
//   formatIso8601Utc            2026-03-04T05:06:07Z       (the platform formatter's default)
//   formatIso8601UtcMillis      2026-03-04T05:06:07.345Z
//   formatIso8601Local          2026-03-04T10:11:12+01:00  (current zone; "Z" at offset 0)
//   formatIso8601LocalMillis    2026-03-04T10:11:12.345+01:00  (diagnostics log lines)
// Milliseconds are truncated, never rounded up into the next second. The local forms
// follow the TZ environment variable, read again at every call.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

using SystemTime = std::chrono::system_clock::time_point;

double nowEpochSeconds();
double toEpochSeconds(SystemTime time);
SystemTime fromEpochSeconds(double seconds);

std::string formatIso8601Utc(double epochSeconds);
std::string formatIso8601UtcMillis(double epochSeconds);
std::string formatIso8601Local(double epochSeconds);
std::string formatIso8601LocalMillis(double epochSeconds);

// Reads "YYYY-MM-DDTHH:MM:SS", an optional fraction of any length, then "Z", "+HH:MM"
// or "+HHMM" (or "-"). Nothing when the text is not such a date or names no real date.
std::optional<double> parseIso8601(std::string_view text);
// The same, but a fraction is required (true) or refused (false).
std::optional<double> parseIso8601(std::string_view text, bool withFraction);

// Local time by a strftime pattern, in the POSIX locale (e.g. "%Y%m%d-%H%M").
std::string formatLocalTime(double epochSeconds, const char* strftimePattern);
// UTC time by a strftime pattern.
std::string formatUtcTime(double epochSeconds, const char* strftimePattern);

struct CalendarParts {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int millisecond = 0;
  long utcOffsetSeconds = 0;  // local minus UTC
};
CalendarParts localCalendarParts(double epochSeconds);
CalendarParts utcCalendarParts(double epochSeconds);

}  // namespace tavrin::platform
