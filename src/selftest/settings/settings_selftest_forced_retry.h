// The controller self-test's checks of the request lines the controller
// sends to the speech engine worker: a retry of a kept recording forces
// decoding and keeps the recording until Discard, an ordinary take does not,
// the text-rule fields appear only once the rules are on, a clip the engine
// cannot read is kept with Retry offered, and which clip survives quitting.
// Runs on the run's controller; main thread only.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runForcedRetryChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
