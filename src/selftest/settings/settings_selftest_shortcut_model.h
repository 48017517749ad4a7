// The settings self-test's shortcut model group: the texts a shortcut shows,
// its stored JSON form and the migration from the old preset key, the keys
// the validator refuses and with which line, how the tap/press matcher counts
// fires, and the recorder's state machine. Only the run controller's
// preferences and stored shortcut are touched. Main thread only.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runShortcutModelChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
