// The settings self-test's verdicts: a true check prints its PASS line and
// counts, a false one prints nothing more, names its label on standard error
// and ends the run; what the run made goes with the context.
#include "cli/settings_selftest_context.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/app_assembly.h"
#include "platform/keyboard/keyboard.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

// Builds a real controller and application assembly over a temporary home, then hands them to a
// fresh self-test context in each test. The context writes its verdicts to two string streams, so
// the tests can compare the exact text, the pass count and the thrown failure. The fixture keeps
// the log, controller and assembly alive for longer than any context made from them.
class SettingsSelfTestContextTest : public ::testing::Test {
 protected:
  SettingsSelfTestContextTest() {
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin", "--settings-selftest"};
    options.paths = DictationPaths({}, home.path().string(), std::nullopt, std::nullopt);
    // The log must exist before its raw pointer goes into the options, which are then moved into
    // the controller.
    log = std::make_unique<DiagnosticsLog>(home.path() / "logs");
    options.log = log.get();
    options.preferences = platform::Preferences("com.test.tavrin", home.path() / "prefs");
    controller = std::make_unique<Dictation>(std::move(options));
    AssemblyOptions assemblyOptions;
    assemblyOptions.temporaryRoot = home.path();
    assembly = assembleApplication(*controller, platform::Keyboard::shared(), std::move(assemblyOptions));
  }

  std::unique_ptr<SettingsSelfTestContext> context() {
    return std::make_unique<SettingsSelfTestContext>(*controller, *assembly, *log, home.path(),
                                                     SettingsSelfTestEnvironment{}, out, err);
  }

  // Members are destroyed in reverse order: the assembly goes before the controller it was built
  // on, the controller before the log it points to, and the folder holding their files last.
  testing::TempDir home;
  std::unique_ptr<DiagnosticsLog> log;
  std::unique_ptr<Dictation> controller;
  std::unique_ptr<AppAssembly> assembly;
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(SettingsSelfTestContextTest, PassesCountUntilTheFirstFalseVerdictWhichEndsTheRun) {
  auto run = context();
  run->check("first", true);
  run->check("tab selects actual page: About", true);
  EXPECT_THROW(run->check("third", false), SettingsSelfTestFailure);
  // The false verdict is not counted, so the total stays at the two passes before it.
  EXPECT_EQ(run->passes(), 2);
  EXPECT_EQ(out.str(), "PASS first\nPASS tab selects actual page: About\n");
  EXPECT_EQ(err.str(), "FAIL third\n");
}

TEST_F(SettingsSelfTestContextTest, AFailureOnTheFirstCheckPrintsNoPassLine) {
  auto run = context();
  // Caught by hand rather than with EXPECT_THROW, because the label carried by the exception is
  // checked too.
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
    // Only entries written after the mark come back: the "after" line is found with its field as
    // n=1, while "before" is absent.
    const auto text = run->logSince(mark);
    EXPECT_NE(text.find("after mark n=1"), std::string::npos) << text;
    EXPECT_EQ(text.find("before"), std::string::npos) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace tavrin
