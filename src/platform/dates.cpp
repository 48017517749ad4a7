/*
 * Turns epoch seconds into ISO 8601 text, strftime text or calendar fields, and reads ISO 8601
 * text back into epoch seconds. Each output path first cuts the double into whole seconds and
 * milliseconds with split, then has brokenDown turn the seconds into a UTC or local calendar.
 * Parsing walks the text with one shared position that digits and expect move forward, and refuses
 * the text at the first mismatch. No state is kept here between calls, but local results depend on
 * the process's TZ setting.
 */
#include "platform/dates.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace tavrin::platform {
namespace {

// Whole seconds (floor) and milliseconds within them.
void split(double epochSeconds, std::time_t& whole, int& millis) {
  // A tiny bias keeps 0.345 s from reading as 344.99999 ms.
  auto total = static_cast<long long>(std::floor(epochSeconds * 1000.0 + 1e-3));
  long long seconds = total / 1000;
  long long rest = total % 1000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For -0.5 s
  // the total is -500, giving 0 and -500; the borrow makes that -1 s and 500 ms, which reads as
  // 23:59:59.500 on 1969-12-31.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  whole = static_cast<std::time_t>(seconds);
  millis = static_cast<int>(rest);
}

std::tm brokenDown(std::time_t whole, bool local) {
  std::tm tm{};
  if (local) {
    // POSIX does not require localtime_r to look at TZ again by itself, so the call must come
    // before it.
    tzset();  // pick up a changed TZ
    localtime_r(&whole, &tm);
  } else {
    gmtime_r(&whole, &tm);
  }
  return tm;
}

std::string offsetText(long offset) {
  if (offset == 0) return "Z";
  char sign = offset < 0 ? '-' : '+';
  // The sign is taken off first so that division and remainder work on a non-negative number:
  // -12600 gives '-', 3 hours and 1800 / 60 = 30 minutes, so "-03:30". Seconds within an offset
  // are dropped.
  long magnitude = offset < 0 ? -offset : offset;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", sign, magnitude / 3600, (magnitude % 3600) / 60);
  return buffer;
}

std::string format(double epochSeconds, bool local, bool millis) {
  std::time_t whole = 0;
  int ms = 0;
  split(epochSeconds, whole, ms);
  std::tm tm = brokenDown(whole, local);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buffer;
  if (millis) {
    std::snprintf(buffer, sizeof buffer, ".%03d", ms);
    out += buffer;
  }
  // UTC passes 0 and so ends in "Z"; a local zone that is at offset 0 at that moment ends the same
  // way.
  out += offsetText(local ? tm.tm_gmtoff : 0);
  return out;
}

CalendarParts parts(double epochSeconds, bool local) {
  std::time_t whole = 0;
  int ms = 0;
  split(epochSeconds, whole, ms);
  std::tm tm = brokenDown(whole, local);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms,
          local ? tm.tm_gmtoff : 0};
}

std::string strftimeText(double epochSeconds, const char* pattern, bool local) {
  std::time_t whole = 0;
  int ms = 0;
  split(epochSeconds, whole, ms);
  std::tm tm = brokenDown(whole, local);
  char buffer[256];
  // strftime returns 0 when the text and its terminator do not fit, and the buffer is then
  // unspecified. Building the string from the count gives an empty string in that case.
  std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}

// Reads exactly `count` digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t count, int& value) {
  // On failure pos stays where it was, though value may already hold some of the digits.
  if (pos + count > s.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// The month must be 1 to 12, as it indexes the table. 2000 is a leap year (divisible by 400), 1900
// is not.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

double nowEpochSeconds() { return toEpochSeconds(std::chrono::system_clock::now()); }

double toEpochSeconds(SystemTime time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

SystemTime fromEpochSeconds(double seconds) {
  // The clock counts nanoseconds in 64 bits (about 292 years either side of
  // 1970); times beyond stop at its ends instead of overflowing.
  constexpr double kReach = 9.2e9;
  // NaN compares false with both bounds, so without this test it would reach the cast; it becomes
  // the epoch.
  if (std::isnan(seconds)) return SystemTime{};
  if (seconds >= kReach) return SystemTime::max();
  if (seconds <= -kReach) return SystemTime::min();
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(seconds)));
}

std::string formatIso8601Utc(double s) { return format(s, false, false); }
std::string formatIso8601UtcMillis(double s) { return format(s, false, true); }
std::string formatIso8601Local(double s) { return format(s, true, false); }
std::string formatIso8601LocalMillis(double s) { return format(s, true, true); }

std::optional<double> parseIso8601(std::string_view text, bool withFraction) {
  // "YYYY-MM-DDTHH:MM:SS" fills indexes 0 to 18, so a fraction's dot can only stand at 19. Shorter
  // text counts as having none and is left for the full parser to refuse.
  bool hasFraction = text.size() > 19 && text[19] == '.';
  if (hasFraction != withFraction) return std::nullopt;
  return parseIso8601(text);
}

std::optional<double> parseIso8601(std::string_view s) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(s, pos, 4, year) || !expect(s, pos, '-') || !digits(s, pos, 2, month) || !expect(s, pos, '-') ||
      !digits(s, pos, 2, day) || !expect(s, pos, 'T') || !digits(s, pos, 2, hour) || !expect(s, pos, ':') ||
      !digits(s, pos, 2, minute) || !expect(s, pos, ':') || !digits(s, pos, 2, second)) {
    return std::nullopt;
  }
  // The month is checked before daysInMonth uses it. No lower bound is needed for the time fields,
  // since digits cannot yield a negative number; a leap second (60) is refused.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  double fraction = 0.0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    double scale = 0.1;
    std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      fraction += (s[pos] - '0') * scale;
      scale /= 10.0;
      ++pos;
    }
    // A dot must be followed by at least one digit.
    if (pos == start) return std::nullopt;
  }
  long offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0;
    if (!digits(s, pos, 2, oh)) return std::nullopt;
    // The colon is optional: "+05:30" and "+0530" both give 5 * 3600 + 30 * 60 = 19800.
    if (pos < s.size() && s[pos] == ':') ++pos;
    if (!digits(s, pos, 2, om) || oh > 23 || om > 59) return std::nullopt;
    offset = sign * (oh * 3600L + om * 60L);
  } else {
    return std::nullopt;
  }
  // Anything left after the zone makes the whole text invalid.
  if (pos != s.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC whatever TZ says. The offset is then subtracted, as it is local
  // minus UTC: 10:11:12+01:00 becomes 09:11:12 UTC.
  std::time_t utc = timegm(&tm);
  return static_cast<double>(utc - offset) + fraction;
}

std::string formatLocalTime(double s, const char* pattern) { return strftimeText(s, pattern, true); }
std::string formatUtcTime(double s, const char* pattern) { return strftimeText(s, pattern, false); }

CalendarParts localCalendarParts(double s) { return parts(s, true); }
CalendarParts utcCalendarParts(double s) { return parts(s, false); }

}  // namespace tavrin::platform
