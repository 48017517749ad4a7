// SettingsSelfTestRun: the "--settings-selftest" mode. It builds one
// controller in preview mode through the composition root, on a fresh
// preferences domain kept in a private temporary folder (never the user's
// preferences, data folder, corrections or history; no network), builds the
// settings window without showing it, and runs the check groups in their
// fixed order. Every passed check prints "PASS <label>"; the run ends with
// "PASS <n> native Settings assertions" and status 0, or at the first false
// verdict with status 1, the failed label on standard error and no summary.
// The temporary folder and everything the groups made go in both cases.
// Main thread only; the event loop never runs.
#pragma once

#include <iosfwd>

#include "selftest/settings/settings_selftest_context.h"

namespace tavrin {

class SettingsSelfTestRun {
 public:
  static int run(const SettingsSelfTestEnvironment& environment, std::ostream& out, std::ostream& err);
};

}  // namespace tavrin
