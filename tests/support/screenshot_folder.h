// Where a test keeps the screenshots it takes: the folder named by
// TAVRIN_TEST_SCREENSHOTS when a person asks to look at them, otherwise the
// test's own scratch folder, which goes with the test. Pure helper.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace tavrin::testing {

inline std::filesystem::path screenshotFolder(const std::filesystem::path& scratch) {
  const char* asked = std::getenv("TAVRIN_TEST_SCREENSHOTS");
  const std::filesystem::path folder =
      asked != nullptr && *asked != '\0' ? std::filesystem::path(asked) : scratch / "screenshots";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace tavrin::testing
