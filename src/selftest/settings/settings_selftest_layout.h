// The settings self-test's page-layout checks: every page's content starts
// at the top padding, every control fits the page's stack with its margins
// and the last one can be scrolled into view, at the window's size and at
// its smallest. Optionally prints the geometry ("VEMO_LAYOUT_DEBUG") and
// writes each page as a picture ("VEMO_SETTINGS_RENDER_DIR").
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runLayoutChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
