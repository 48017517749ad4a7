/*
 * Runs the long dictation self-test and judges it by the PASS, FAIL and SKIP lines it prints, the
 * last line being a summary. Hooks replace parts of the run: leaving some out skips their checks,
 * and a wrong one has to produce a named failure. The first test also compares the temporary
 * folder before and after and looks through the preferences folder, to show that the run leaves
 * nothing behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/standard_places.h"
#include "selftest/long_dictation_selftest.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

// rfind with position 0 can only match at the start of the line, so a prefix further along is not
// counted.
std::size_t countStarting(const std::vector<std::string>& all, const std::string& prefix) {
  std::size_t count = 0;
  for (const auto& line : all) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// Counts entries in the shared temporary folder by name. Only the difference between two counts
// means anything, as earlier leftovers may be there already.
std::size_t selftestFolders() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    count += entry.path().filename().string().rfind("vemo-long-selftest-", 0) == 0 ? 1 : 0;
  }
  return count;
}

TEST(LongDictationSelftestTest, EveryCheckThatRunsPassesAndTheRunCleansUp) {
  std::ostringstream out;
  LongDictationSelftestHooks hooks;
  hooks.out = &out;
  // Taken before the run, so folders that were already there do not fail the comparison at the
  // end.
  const auto before = selftestFolders();
  EXPECT_TRUE(longDictationSelftest(hooks)) << out.str();
  const auto all = lines(out.str());
  // A full pass has 26 lines that start with PASS: 25 checks and the summary.
  const auto passed = countStarting(all, "PASS ") - 1;  // the summary starts with PASS too
  EXPECT_EQ(countStarting(all, "FAIL "), 0U) << out.str();
  // Without the indicator and the adoption of interrupted captures, five checks are skipped.
  EXPECT_EQ(countStarting(all, "SKIP "), 5U);
  // With the five skipped checks this makes the thirty that a run with every hook has.
  EXPECT_EQ(passed, 25U);
  EXPECT_EQ(all.back(), "PASS 25 long dictation assertions; synthetic audio only, no microphone, no model, no worker");
  EXPECT_EQ(selftestFolders(), before);
  const fs::path prefs = platform::StandardPlaces::current().folder(platform::StandardPlace::preferences);
  // The folder may not exist, and iterating over a missing one would throw.
  if (fs::exists(prefs)) {
    for (const auto& entry : fs::directory_iterator(prefs)) {
      EXPECT_EQ(entry.path().filename().string().find("long-selftest"), std::string::npos) << entry.path();
    }
  }
}

TEST(LongDictationSelftestTest, APlanThatSkipsTheOneSecondWaitFails) {
  std::ostringstream out;
  LongDictationSelftestHooks hooks;
  hooks.out = &out;
  // Passes the real plan its first two values but drops the third, so the plan never learns of an
  // earlier pause search and has no reason to wait.
  hooks.next = [](std::int64_t total, std::int64_t cursor, std::optional<std::int64_t>) {
    return ProgressivePlan::next(total, cursor, std::nullopt);
  };
  EXPECT_FALSE(longDictationSelftest(hooks));
  const auto all = lines(out.str());
  // Looks for the exact line, so a failure of some other check does not satisfy the test.
  EXPECT_NE(std::find(all.begin(), all.end(), "FAIL after no pause, wait 1 s of audio"), all.end()) << out.str();
  EXPECT_EQ(all.back().rfind("FAIL ", 0), 0U);
}

// With every hook present the run has its thirty checks; an adopter that
// adopts nothing fails the adoption checks, a good indicator passes its own.
TEST(LongDictationSelftestTest, WithEveryHookTheRunHasThirtyChecks) {
  std::ostringstream out;
  LongDictationSelftestHooks hooks;
  hooks.out = &out;
  hooks.indicatorTimer = [] { return IndicatorTimerProbe{"Recording time 09:00", 35}; };
  // Reports no adopted files whatever the folders hold, which leaves the later adoption checks
  // without a file to read.
  hooks.adoptInterruptedCaptures = [](const fs::path&, const fs::path&) { return std::vector<fs::path>{}; };
  hooks.isLongCaptureFolder = [](const fs::path& folder) { return fs::exists(folder / "capturing.json"); };
  EXPECT_FALSE(longDictationSelftest(hooks));
  const auto all = lines(out.str());
  // Thirty checks and one summary line. The failed adoption does not cut the run short.
  EXPECT_EQ(all.size(), 31U) << out.str();
  EXPECT_EQ(countStarting(all, "SKIP "), 0U);
  EXPECT_NE(std::find(all.begin(), all.end(), "PASS compact indicator fits the timer and names it for VoiceOver"),
            all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "FAIL the adopted file reads as a WAV with its audio"), all.end());
  EXPECT_EQ(all.back().rfind("FAIL 30 long dictation assertions", 0), 0U);
}

}  // namespace
}  // namespace tavrin
