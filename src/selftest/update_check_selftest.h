// The update-check self-test ("--update-check-selftest"): 17 checks of the
// update check's value logic on canned data (version parsing and precedence,
// the feed reader and its link rules, reply outcomes, the request and session
// settings, the once-a-day rule). The request and the session are built and
// inspected, never started; replies are made in memory; nothing is written
// and the clock is a fixed instant. Prints one summary line; true when every
// check passed.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

struct UpdateCheckSelftestOptions {
  // Where the line goes (standard output when null).
  std::ostream* out = nullptr;
  // The maker's domain the fixtures use (default: the build's site domain).
  std::optional<std::string> makerDomain;
};

using UpdateCheckResults = std::vector<std::pair<std::string, bool>>;

bool updateCheckSelftest();
bool updateCheckSelftest(const UpdateCheckSelftestOptions& options);
// The checks in order, each with its result.
UpdateCheckResults runUpdateChecks(const UpdateCheckSelftestOptions& options = {});
// "Update check selftest: P/T passed", then "; failed: " and the failed names in
// ascending order when any failed.
std::string updateCheckSummary(const UpdateCheckResults& results);

}  // namespace tavrin
