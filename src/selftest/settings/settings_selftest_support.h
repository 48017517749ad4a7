// The settings self-test's support prompt group: the dates the prompt's
// policy stores, when the prompt is due, what keeps a due prompt hidden
// (recording, the quiet time after a take, a test run, a download), once per
// session, what each answer does to the next date and the donation link, and
// that the prompt window reports exactly one answer however it is left. It
// runs on controllers of its own, never on the run's main controller. Main
// thread only.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runSupportPromptChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
