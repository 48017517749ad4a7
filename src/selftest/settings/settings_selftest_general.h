// The settings self-test's General-page checks: language, waveform size,
// memory mode and script map to stored preferences and to the controller's
// typed getters; the position pop-up keeps, selects and clears a dragged
// place; the appearance pop-up stores a choice and sets the application's
// appearance. Runs after the page-layout checks.
#pragma once

namespace tavrin {

class SettingsSelfTestContext;

void runGeneralChecks(SettingsSelfTestContext& context);

}  // namespace tavrin
