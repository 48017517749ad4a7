// LogTimestamp: the local time of a log line, e.g. "2023-11-15T03:43:20.999+05:30"
// ("Z" for UTC). Reading the zone (tzset) stats /etc/localtime, so it is done
// once per second of the times stamped and again after the environment
// snapshot is refreshed (a test changing TZ); the rest
// of that second's text is reused. Not thread-safe: one instance per thread.
#pragma once

#include <cstdint>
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
  void refresh(std::time_t second, std::uint64_t generation);

  bool valid_ = false;
  std::time_t second_ = 0;
  std::uint64_t generation_ = 0;             // of the environment snapshot the text was made with
  std::string secondText_;                   // "YYYY-MM-DDTHH:MM:SS"
  std::string offsetText_;                   // "Z" or "+HH:MM"
};

}  // namespace tavrin
