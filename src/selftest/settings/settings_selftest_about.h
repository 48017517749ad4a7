// The settings self-test's About, Privacy and Model page rows, the update
// check (settings_selftest_updates.h), the app menu, the feedback and share links,
// the privacy text and the sidebar's selection and keyboard loop. Three
// steps of one group, run in this order.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

// The About, Privacy and Model pages' rows.
void runAboutPageChecks(SettingsSelfTestContext& context);
// The app menu, the links, the privacy text and the sidebar.
void runLinkAndSidebarChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
