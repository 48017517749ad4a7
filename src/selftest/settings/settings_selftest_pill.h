// The settings self-test's result pill checks: what a sure, unsure or
// failed paste shows, where the dictated text and the user's clipboard end
// up, a click on the pill, the "Show copy button" switch, the pill's size,
// dragging it to a place of its own and back to Top (when a screen exists),
// and what the log keeps of it all.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runPillChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
