// The settings self-test's learned-corrections group: pairs added by hand
// and the refusal of one that changes nothing, the Vocabulary page's list
// (newest first, a Remove link per row), the pairs every request carries,
// counting a use when a result reports corrections, the Correct-last window
// (what Save learns and copies, what it never stores, Cancel) and the rules
// log holding counts, never words. Runs after the page group and ends by
// restoring the state the pill group starts from.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runCorrectionsChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
