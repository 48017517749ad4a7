// The settings self-test's shortcut row and Try page group: recording a new
// shortcut in the Shortcut row, cancelling, picking a common choice, the
// result in the status hint, the quick controls, the setup window and the
// Try page; how the Try page is reached and left, where a shortcut press
// goes while the settings window is key, and that a practice take lands in
// the Try page's box. Drives the run's controller and its settings window.
// Main thread only.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runShortcutRowChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
