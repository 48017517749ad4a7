// The settings self-test's guards group: the worker is not started while
// the Mac sleeps or under critical memory pressure, a memory warning never
// blocks capture, a preview run opens no microphone test and registers no
// hot key, settings actions are refused while recording or shutting down,
// status refreshes keep the same controls, the status menu's items, the
// indicator's label and processing texts, the loading words, a tap's format
// rule, and how the quick controls fill their host. Runs on the run's
// controller with its settings window built. Main thread only.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runGuardChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
