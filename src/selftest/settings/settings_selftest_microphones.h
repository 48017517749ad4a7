// The controller self-test's checks of a dead-silent take's warning, the
// take's input (the remembered microphone, the system default and the rule
// that prefers the built-in microphone over a Bluetooth default) with the
// Settings pop-up, switch and note that show it, and a take without words:
// its message, its recording kept in Recovery when it had real sound, and
// its log fields. Runs on the run's controller; main thread only.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runMicrophoneChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
