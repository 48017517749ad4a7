// The whole settings self-test in-process: a normal run, then the same run
// with a recording limit planted in its fresh preferences, as a leftover
// domain would hold it. The second run must stop at the one check that reads
// that default, after exactly the PASS lines a normal run prints before it,
// with status 1, its label on standard error, no summary, and nothing left
// in the temporary folder.
#include "selftest/settings/settings_selftest_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/preferences.h"
#include "platform/ui/application.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

constexpr const char* kSummarySuffix = " native Settings assertions";
constexpr const char* kPlantedCheck = "recording limit defaults to 10 minutes";

// Sets an environment variable for the fixture's life and takes a fresh snapshot.
class RunScopedVariable {
 public:
  RunScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
    platform::refreshEnvironment();
  }
  ~RunScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
    platform::refreshEnvironment();
  }
  RunScopedVariable(const RunScopedVariable&) = delete;
  RunScopedVariable& operator=(const RunScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

struct RunOutcome {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every entry under `folder`, as paths relative to it.
std::vector<std::string> entriesUnder(const std::filesystem::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    entries.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  return entries;
}

class SettingsSelfTestRunTest : public ::testing::Test {
 protected:
  SettingsSelfTestRunTest() {
    std::filesystem::create_directories(temporary);
    std::filesystem::create_directories(home);
  }

  RunOutcome run(const SettingsSelfTestEnvironment& environment) {
    // Each run stands for a fresh process.
    platform::Application::shared().resetForTesting();
    std::ostringstream out;
    std::ostringstream err;
    RunOutcome outcome;
    outcome.status = SettingsSelfTestRun::run(environment, out, err);
    outcome.lines = linesOf(out.str());
    outcome.err = err.str();
    return outcome;
  }

  testing::TempDir folder;
  std::filesystem::path temporary = folder / "tmp";
  std::filesystem::path home = folder / "home";
  RunScopedVariable temporaryVariable{"TMPDIR", temporary.string()};
  RunScopedVariable homeVariable{"HOME", home.string()};
};

TEST_F(SettingsSelfTestRunTest, APlantedPreferenceStopsTheRunAtTheCheckThatReadsIt) {
  const RunOutcome normal = run(SettingsSelfTestEnvironment{});
  ASSERT_EQ(normal.status, 0) << normal.err;
  ASSERT_GE(normal.lines.size(), 2u);
  const std::vector<std::string> passes(normal.lines.begin(), normal.lines.end() - 1);
  EXPECT_EQ(normal.lines.back(), "PASS " + std::to_string(passes.size()) + kSummarySuffix);
  EXPECT_TRUE(entriesUnder(temporary).empty()) << "after a normal run";

  const auto planted = std::find(passes.begin(), passes.end(), std::string("PASS ") + kPlantedCheck);
  ASSERT_NE(planted, passes.end()) << "a normal run passes the check the fixture breaks";
  const auto before = static_cast<std::size_t>(planted - passes.begin());
  // A middle group: the run must have got well past its start and stopped well before its end.
  ASSERT_GT(before, 20u);
  ASSERT_LT(before + 20, passes.size());

  SettingsSelfTestEnvironment broken;
  std::vector<std::string> madeDuringRun;
  broken.beforeCheckGroups = [&](platform::Preferences& preferences) {
    madeDuringRun = entriesUnder(temporary);
    preferences.set("recordingLimit", platform::Json(std::int64_t{120}));
  };
  const RunOutcome failed = run(broken);
  EXPECT_FALSE(madeDuringRun.empty()) << "the run keeps its folder in the temporary folder it was given";

  EXPECT_EQ(failed.status, 1);
  for (const auto& line : failed.lines) {
    EXPECT_EQ(line.find(kSummarySuffix), std::string::npos) << "no summary after a failure: " << line;
  }
  ASSERT_EQ(failed.lines.size(), before) << failed.err;
  EXPECT_TRUE(std::equal(failed.lines.begin(), failed.lines.end(), passes.begin()))
      << "the PASS lines before the failure are those of a normal run";
  EXPECT_EQ(failed.err, std::string("FAIL ") + kPlantedCheck + "\n");
  EXPECT_TRUE(entriesUnder(temporary).empty()) << "after a failed run";
  EXPECT_TRUE(entriesUnder(home).empty()) << "nothing reaches the home folder: " << ::testing::PrintToString(entriesUnder(home));
}

}  // namespace
}  // namespace tavrin
