// The process environment, read in one place: the configuration lookup and
// the start-up reader ask here, nothing else in the application reads
// variables itself. Values are read when asked (tests change HOME or TZ).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

std::map<std::string, std::string> processEnvironment();
std::optional<std::string> environmentValue(std::string_view name);
// The value in place, without a copy, for checks on every log line (null: unset).
// Valid until the environment changes.
const char* environmentValueInPlace(const char* name);

}  // namespace tavrin::platform
