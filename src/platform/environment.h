// The process environment, read once: the first reader (the program entry's
// start-up reader) takes a snapshot and every later question is answered from
// it, so nothing reads variables while the application runs. Tests that
// change a variable take the snapshot again with `refreshEnvironment()`.
// Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

std::map<std::string, std::string> processEnvironment();
std::optional<std::string> environmentValue(std::string_view name);
// Takes the snapshot again from the live environment.
void refreshEnvironment();
// Changes with every refresh, so a cache made from a value can tell it is stale.
std::uint64_t environmentGeneration();

}  // namespace tavrin::platform
