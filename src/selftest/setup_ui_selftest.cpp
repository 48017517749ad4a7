/*
 * Runs the setup scenarios one after another on a single harness, then reports what they left in
 * it. A problem in either preparation step ends the run with one line and false, before any
 * report. The edition scenarios must precede the punctuation ones, which receive the same trio.
 */
#include "selftest/setup_ui_selftest.h"

#include "selftest/setup_selftest_harness.h"
#include "selftest/setup_selftest_report.h"
#include "selftest/setup_selftest_scenarios.h"

namespace tavrin {

bool setupUISelftest(std::ostream& out, const std::optional<std::string>& renderFolder,
                     const platform::MachineFacts& machine) {
  SetupSelftestHarness h(machine);
  h.setRenderFolder(renderFolder);
  if (std::optional<std::string> problem = h.prepare()) {
    out << "setup self-test: " << *problem << '\n';
    return false;
  }
  runSetupPathChecks(h);
  if (std::optional<std::string> problem = writeSetupFirstRunFixtures(h)) {
    out << "setup self-test: " << *problem << '\n';
    return false;
  }
  runSetupFirstRun(h);
  runSetupDownloadScenarios(h);
  SetupSelftestTrio liteTrio;
  runSetupEditionScenarios(h, liteTrio);
  runSetupPunctuationScenarios(h, liteTrio);

  const auto hits = SetupSelftestReport::creditHits(h.shownTexts(), h.advancedTexts());
  // Stored before checks() is read below, so the credit result counts in the verdict.
  h.set(SetupSelftestReport::creditCheck,
        SetupSelftestReport::creditCheckPasses(hits, h.shownTexts(), h.advancedTexts()));
  return SetupSelftestReport::print(out, hits, h.checks(), h.countedCalls());
}

}  // namespace tavrin
