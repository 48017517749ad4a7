// The settings self-test's update checks: the About page's switch, line
// and button over a fake feed (newest, offline, a broken feed, once a day,
// a newer version remembered and forgotten, the switch off), and that a
// preview run never reaches the network.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runUpdateChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
