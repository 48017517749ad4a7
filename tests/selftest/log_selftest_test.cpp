#include "platform/environment.h"
#include "selftest/log_selftest.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "foundation/diagnostics_log.h"
#include "platform/json.h"
#include "support/diagnostics_archive.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// HOME, the temporary folder and the log folder point into a private folder
// for the whole process (set before main, before anything reads HOME).
struct IsolatedEnvironment {
  // Declared in an object that lives until the process ends, so the folder outlasts every test
  // that uses it.
  testing::TempDir root;
  IsolatedEnvironment() {
    fs::create_directories(root / "home");
    fs::create_directories(root / "tmp");
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("VEMOVANTLE_LOG_DIR", (root / "logs").c_str(), 1);
    unsetenv("VEMOVANTLE_LOG_SYSTEM");
    // Comes after the variables are set, so that the platform's view of the environment takes in
    // the new values.
    tavrin::platform::refreshEnvironment();
  }
};
// The static is built on the first call and only once, so the order in which callers reach it does
// not matter.
IsolatedEnvironment& isolated() {
  static IsolatedEnvironment environment;
  return environment;
}
// Calls isolated() for its effect while globals are initialised; the value itself is not used.
[[maybe_unused]] const bool made = (isolated(), true);

struct SelftestRun {
  int status;
  std::vector<std::string> lines;
  platform::Json report;
};

// Runs the self-test with the caller's hooks, but always puts in its own shared log and output
// stream. Both are locals that the hooks only point to, which is enough because the self-test has
// returned before they go.
SelftestRun run(const LogSelftestHooks& base, bool sharedEnabled = false) {
  DiagnosticsLog standIn(isolated().root / "shared-stand-in", sharedEnabled);
  std::ostringstream out;
  LogSelftestHooks hooks = base;
  hooks.sharedLog = &standIn;
  hooks.out = &out;
  SelftestRun result{runLogSelftest(hooks), {}, {}};
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) result.lines.push_back(line);
  for (const auto& line : result.lines) {
    // The report is the line that starts with a brace, wherever it stands. It is dereferenced at
    // once, so such a line must parse as a JSON object; without one the report stays null.
    if (line.starts_with("{")) result.report = *platform::parseJsonObject(line);
  }
  return result;
}

// Opens for appending and closes at the end of the statement, so the line is in the file before
// the self-test reads it.
void appendLine(const fs::path& logFolder, const std::string& line) {
  std::ofstream(logFolder / "vemovantle.log", std::ios::app) << line << "\n";
}

TEST(LogSelftest, PassesWithTheBundleChecks) {
  SelftestRun result = run({});
  std::string printed;
  for (const auto& line : result.lines) printed += line + "\n";
  EXPECT_EQ(result.status, 0) << printed;
  // The JSON report and then the summary. The size is asserted because the summary is read by
  // index below.
  ASSERT_EQ(result.lines.size(), 2u) << printed;
  EXPECT_EQ(result.report["passed"], true);
  EXPECT_EQ(result.report["checks"].size(), 19u);
  EXPECT_EQ(result.report["files"], 5);
  EXPECT_EQ(result.report["microphoneOpened"], false);
  EXPECT_EQ(result.report["checks"]["export_has_expected_files"], true);
  EXPECT_EQ(result.report["checks"]["export_redacts_and_hides_text"], true);
  EXPECT_EQ(result.lines[1],
            "PASS 19 log assertions; rotation 5 files \u22642 MB, redaction, no transcript text; microphone/model untouched");
  // TMPDIR points here, so anything the self-test leaves behind shows up as an entry.
  EXPECT_TRUE(fs::is_empty(isolated().root / "tmp")) << "the test folder and the staging folder are removed";
}

TEST(LogSelftest, BrokenBuilderFailsTheRun) {
  LogSelftestHooks hooks;
  hooks.buildArchive = [](const std::vector<fs::path>&, const fs::path&, const std::string&, const std::string&,
                          const fs::path&) -> platform::Result<bool> {
    return platform::Error{"VemoTextRules", 1, "builder broken"};
  };
  SelftestRun result = run(hooks);
  EXPECT_EQ(result.status, 1);
  ASSERT_FALSE(result.lines.empty());
  EXPECT_EQ(result.lines[0], "LOG TEST EXPORT ERROR: builder broken");
  EXPECT_EQ(result.report["checks"]["export_built"], false);
  // Two fewer than the 19 of a full run: a bundle that was never built leaves less to check, and
  // the summary counts only the checks that ran.
  EXPECT_EQ(result.report["checks"].size(), 17u);
  EXPECT_TRUE(result.lines.back().starts_with("FAIL 17 log assertions"));
}

TEST(LogSelftest, BundleThatLeaksTextFailsItsCheck) {
  // A builder that copies the data folder's history in: the read-back must notice.
  LogSelftestHooks hooks;
  hooks.buildArchive = [](const std::vector<fs::path>& logs, const fs::path& data, const std::string& system,
                          const std::string& settings, const fs::path& destination) -> platform::Result<bool> {
    std::ifstream history(data / "Local History" / "history.json");
    std::string leaked((std::istreambuf_iterator<char>(history)), std::istreambuf_iterator<char>());
    // The history goes in through the system text, and the real builder does the rest. The bundle
    // therefore has the right files, and only the check on its contents turns false.
    return buildDiagnosticsArchive(logs, data, system + leaked, settings, destination);
  };
  SelftestRun result = run(hooks);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.report["checks"]["export_redacts_and_hides_text"], false);
  EXPECT_EQ(result.report["checks"]["export_has_expected_files"], true);
  EXPECT_TRUE(result.lines[0].starts_with("export files: ")) << result.lines[0];
}

// One way to break a run. afterFlush gets the log folder and may be empty, as in the shared log
// case, where sharedEnabled alone causes the failure.
struct FailureCase {
  const char* name;
  std::function<void(const fs::path&)> afterFlush;
  bool sharedEnabled;
  const char* failedCheck;
};

TEST(LogSelftest, ExitsOneWhenACheckFails) {
  // The same folder that HOME names, so a line holding this path is one that should have been
  // shortened to a tilde.
  const std::string home = (isolated().root / "home").string();
  // Each case names the check it must turn false. The rotation check also fails when an archive is
  // missing, although its name speaks only of a maximum.
  const std::vector<FailureCase> cases = {
      {"a line that breaks the format", [](const fs::path& f) { appendLine(f, "not a log line"); }, false,
       "every_line_matches_format"},
      {"an unredacted home folder",
       [home](const fs::path& f) { appendLine(f, "2026-01-01T00:00:00.000Z INFO  x         y path=" + home + "/x"); },
       false, "home_redacted_to_tilde"},
      {"a missing archive", [](const fs::path& f) { fs::remove(f / "vemovantle.log.4"); }, false,
       "rotation_keeps_at_most_five_files"},
      {"an enabled shared log", nullptr, true, "shared_log_disabled_in_selftests"},
  };
  for (const auto& c : cases) {
    LogSelftestHooks hooks;
    hooks.afterFlush = c.afterFlush;
    SelftestRun result = run(hooks, c.sharedEnabled);
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.report["passed"], false) << c.name;
    EXPECT_EQ(result.report["checks"][c.failedCheck], false) << c.name;
    // Still 19: a failed check does not stop the ones after it, unlike a bundle that cannot be
    // built.
    EXPECT_TRUE(result.lines.back().starts_with("FAIL 19 log assertions")) << c.name;
  }
}

}  // namespace
}  // namespace tavrin
