// The settings self-test's quick controls and writing modes group: the
// quick-controls pop-up (rows, the Default | Prompt switch with the
// on-device language model, hint lines, which rows run which actions, Stop
// and Cancel while recording), the one-time migration of old writing modes,
// the mode fields of a worker request, and the Advanced page's grouping and
// menus. Uses the run's controller and owners of its own with the language
// model configured. Main thread only.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runQuickControlsChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
