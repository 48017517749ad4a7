// The settings self-test's verdicts: a true check prints its PASS line and
// counts, a false one prints nothing more, names its label on standard error
// and ends the run; what the run made goes with the context.
#include "selftest/settings/settings_selftest_context.h"

#include <gtest/gtest.h>

#include "settings_selftest_controller_fixture.h"

namespace tavrin {
namespace {

class SettingsSelfTestContextTest : public SettingsSelfTestControllerFixture {};

TEST_F(SettingsSelfTestContextTest, PassesCountUntilTheFirstFalseVerdictWhichEndsTheRun) {
  auto run = context();
  run->check("first", true);
  run->check("tab selects actual page: About", true);
  EXPECT_THROW(run->check("third", false), SettingsSelfTestFailure);
  EXPECT_EQ(run->passes(), 2);
  EXPECT_EQ(out.str(), "PASS first\nPASS tab selects actual page: About\n");
  EXPECT_EQ(err.str(), "FAIL third\n");
}

TEST_F(SettingsSelfTestContextTest, AFailureOnTheFirstCheckPrintsNoPassLine) {
  auto run = context();
  try {
    run->check("settings never opens during construction", false);
    FAIL() << "a false verdict must end the run";
  } catch (const SettingsSelfTestFailure& failure) {
    EXPECT_STREQ(failure.label(), "settings never opens during construction");
  }
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(run->passes(), 0);
}

TEST_F(SettingsSelfTestContextTest, TemporaryFoldersGoWithTheRunAndTheLogIsReadFromAMark) {
  std::filesystem::path folder;
  {
    auto run = context();
    folder = run->makeTemporaryFolder("tavrin-context-test-");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    log->log(DiagnosticLevel::info, "before", "mark");
    const auto mark = run->markLog();
    log->log(DiagnosticLevel::info, "after", "mark", {{"n", DiagnosticValue::i(1)}});
    const auto text = run->logSince(mark);
    EXPECT_NE(text.find("after mark n=1"), std::string::npos) << text;
    EXPECT_EQ(text.find("before"), std::string::npos) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace tavrin
