/*
 * Builds each stamp from three pieces: text down to the second, a millisecond fraction made anew
 * on each call, and the zone offset. The first and last are cached; append calls refresh for them
 * only when nothing is cached yet, or when the second or the environment generation differs from
 * the cached one.
 */
#include "foundation/log_timestamp.h"

#include "platform/environment.h"

#include <stdlib.h>

#include <cmath>
#include <cstdio>

#include "platform/dates.h"

namespace tavrin {
namespace {

std::string offsetText(long offset) {
  if (offset == 0) return "Z";
  const char sign = offset < 0 ? '-' : '+';
  // The sign is taken off first so that neither field prints a minus of its own. 19800 gives
  // "+05:30": 19800 / 3600 is 5 and the remaining 1800 / 60 is 30.
  const long magnitude = offset < 0 ? -offset : offset;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", sign, magnitude / 3600, (magnitude % 3600) / 60);
  return buffer;
}

}  // namespace

void LogTimestamp::refresh(std::time_t second, std::uint64_t generation) {
  tzset();  // pick up a changed /etc/localtime, or TZ after a refreshed environment
  std::tm tm{};
  localtime_r(&second, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  secondText_ = buffer;
  offsetText_ = offsetText(tm.tm_gmtoff);
  generation_ = generation;
  second_ = second;
  valid_ = true;
}

void LogTimestamp::append(std::string& out, platform::WallTime at) {
  // Whole seconds (floor) and milliseconds, as the platform's date texts split them.
  const auto total = static_cast<long long>(std::floor(platform::toEpochSeconds(at) * 1000.0 + 1e-3));
  long long seconds = total / 1000;
  long long millis = total % 1000;
  // Division truncates toward zero, so times before 1970 need a borrow: a total of -1 gives 0 and
  // -1, which become second -1 and 999 ms.
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  const std::uint64_t generation = platform::environmentGeneration();
  const auto second = static_cast<std::time_t>(seconds);
  if (!valid_ || second != second_ || generation != generation_) refresh(second, generation);
  out += secondText_;
  const char fraction[4] = {'.', char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10)};
  out.append(fraction, 4);
  out += offsetText_;
}

}  // namespace tavrin
