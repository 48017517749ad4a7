// The scenarios of the setup self-test, in the order it runs them; each
// stores its checks in the harness's check map and never stops the run.
// Main thread only.
#pragma once

#include <string>

#include "selftest/setup_selftest_harness.h"

namespace tavrin {

// The licence event the fake tool prints for the Pro edition.
std::string setupSelftestLicenseLine();

// Paths, the app-config repair, the first status's reason code, the built-in terms.
void runSetupPathChecks(SetupSelftestHarness& h);
// The mirror manifest and the seven fixtures of the first run; the error sentence on failure.
std::optional<std::string> writeSetupFirstRunFixtures(SetupSelftestHarness& h);
// A whole first run through the window, from the check to the ready page.
void runSetupFirstRun(SetupSelftestHarness& h);
// Downloads: progress, pause and resume, lost connection, the token, refused and failed installs.
void runSetupDownloadScenarios(SetupSelftestHarness& h);
// The meter, the health check and the edition choice; keeps the Lite trio for the punctuation checks.
void runSetupEditionScenarios(SetupSelftestHarness& h, SetupSelftestTrio& liteTrio);
// Lite punctuation, edition switches, the settings line, the add-on and Pro on an 8 GB Mac.
void runSetupPunctuationScenarios(SetupSelftestHarness& h, SetupSelftestTrio& liteTrio);
// Writes an edition fixture set into <folder>/<name>; empty on failure.
std::filesystem::path setupEditionFixtures(SetupSelftestHarness& h, const std::string& name, int ram,
                                           bool proAvailable);

}  // namespace tavrin
