// The controller self-test's checks of the settings window's AI block for
// each edition with and without the AI add-on (controllers of their own),
// the AI's memory line, the refusal to switch the AI while a take records,
// and the General page's recording limit with its legacy migration (on the
// run's controller, where long dictation is supported). Main thread only.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runAIBlockChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
