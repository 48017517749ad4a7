// Where a test finds the build and the sources (CTest sets TAVRIN_BUILD_DIR
// and TAVRIN_SOURCE_DIR), and a path quoted for a shell line. Pure helpers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavrin::testing {

// The folder an environment variable names; empty when it is unset.
inline std::filesystem::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}
inline std::filesystem::path buildDir() { return fromEnvironment("TAVRIN_BUILD_DIR"); }
inline std::filesystem::path sourceDir() { return fromEnvironment("TAVRIN_SOURCE_DIR"); }

// The path in single quotes, for a shell command line the test writes itself.
inline std::string shellQuoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace tavrin::testing
