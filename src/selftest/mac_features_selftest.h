// The mac-features self-test ("--mac-features-selftest"): the application's
// local features that need no device — exact replacements, the local history,
// the correction learner and store, private files, the recovery store, the
// shortcut presets and the media adapters with the native helper's argument
// check — in a private test folder ("vemo-feature-selftest-" + UUID, 0700,
// removed at the end), then the indicator placement checks merged in (an
// indicator check wins a clash). Prints one compact, sorted JSON line, after
// a "FEATURE TEST ERROR: " line when a step that must succeed failed. No
// microphone, engine, window, network, player or child process. Main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>

#include "selftest/feature_check_table.h"

namespace tavrin {

class MacFeaturesSelftest {
 public:
  static constexpr const char* folderPrefix = "vemo-feature-selftest-";
  static constexpr const char* errorPrefix = "FEATURE TEST ERROR: ";

  // Seams for tests; the defaults are the real run's.
  struct Options {
    std::filesystem::path temporaryRoot;     // empty: the system's temporary folder
    std::string ruleText;                    // empty: the rule fixture
    std::function<std::map<std::string, bool>()> indicatorChecks;  // none: indicatorPositionChecks
  };

  // Runs every section and the merge; prints the error line (if any) and the report.
  static bool run(std::ostream& out, const Options& options);
  // The report line for a merged table.
  static std::string report(const FeatureCheckTable& table);

 private:
  static void sections(FeatureCheckTable& table, const Options& options, std::filesystem::path& folder);
};

bool macFeaturesSelftest();

}  // namespace tavrin
