// The controller self-test's checks of joined pastes, three defaults of a
// fresh preferences domain and the keeping of failed takes in Recovery:
// saved without a session gate, never blocking the next capture, explicit
// Retry, Export, Discard and Close, retries that keep the recording, a full
// store that evicts its oldest entry, and a silent take that leaves nothing.
// Runs on the run's controller; main thread only.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runRecoveryChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
