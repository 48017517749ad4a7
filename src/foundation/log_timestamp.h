// LogTimestamp: the local time of a log line, e.g. "2023-11-15T03:43:20.999+05:30"
// ("Z" for UTC). Reading the zone (tzset) stats /etc/localtime, so it is done
// once per second of the times stamped and again whenever TZ changes; the rest
// of that second's text is reused. Not thread-safe: one instance per thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace tavrin {

class LogTimestamp {
 public:
  // Appends the time of `at` to `out`.
  void append(std::string& out, platform::WallTime at);

 private:
  void refresh(std::time_t second, const char* zone);

  bool valid_ = false;
  std::time_t second_ = 0;
  std::optional<std::string> zoneVariable_;  // TZ when the text was made; nothing when unset
  std::string secondText_;                   // "YYYY-MM-DDTHH:MM:SS"
  std::string offsetText_;                   // "Z" or "+HH:MM"
};

}  // namespace tavrin
