/*
 * Lays the page out from top to bottom: a group for testing and help, a group for developers, then
 * two note lines below them. Buttons, menus and switches are tied to their work by name strings,
 * so building the page starts none of the actions. The two notes are registered as labels so that
 * their text can be replaced after the build; the status note already gets its current text here,
 * the model note starts blank.
 */
#include "settings/advanced_settings_page.h"

#include "platform/system_words.h"
#include "settings/settings_rows.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

// With no isLite hook the row falls back to Pro. The edition changes the wording and the first
// title, but the value stays "flex-mixed" for both.
void modelProfile(SettingsPageContext& context, platform::StackView& group) {
  const auto& reads = context.dispatcher.context().reads;
  const bool lite = reads.isLite && reads.isLite();
  auto popup = SettingsRows::popUpRow(
      context, "model", "Speech model",
      lite ? "Tavrin Lite: smaller and faster. Change it under Model." : "Tavrin Pro. Change it under Model.",
      {{lite ? "Tavrin Lite" : "Tavrin Pro", "flex-mixed"},
       {"Whisper Turbo · unavailable", "turbo"},
       {"Whisper large-v3 · unavailable", "large-v3"}},
      group);
  // Needed before the loop: a menu that enables its own items could override the states set there.
  popup->setAutoenablesItems(false);
  for (std::size_t i = 0; i < popup->numberOfItems(); ++i) {
    auto* item = popup->itemAt(i);
    // Items are matched by value, so a new title or order cannot enable the wrong one. "turbo" and
    // "large-v3" stay visible but cannot be chosen.
    item->setEnabled(SettingsDispatcher::itemValue(*item) == "flex-mixed");
  }
}

}  // namespace

void AdvancedSettingsPage::build(SettingsPageContext& context) {
  auto& b = context.builder;
  auto page = b.page(title);
  auto help = b.settingsGroup(std::string("For testing and help"), *page);
  SettingsRows::buttonRow(context, "exportDiagnostics", "Export…", "exportDiagnostics", "Export diagnostics",
                          "For bug reports. No audio or dictated text inside.", *help);
  SettingsRows::menuRow(context, "recoveryMenu",
                        {{"Retry, export or discard…", "manageFailedAudio"},
                         {"Show saved recordings folder", "showRecoveredAudio"},
                         {"Show emergency recording folder", "showEmergencyAudio"}},
                        "Saved failed recordings", "Recordings that couldn't be typed. Retry or delete.", *help);
  auto developers = b.settingsGroup(std::string("For developers"), *page);
  SettingsRows::switchRow(context, "keepLoaded", "Keep model loaded", "Faster start, uses more memory.", *developers);
  modelProfile(context, *developers);
  auto memory = VantleUI::hstack({b.button("load", "Load", "loadModelNow"), b.button("unload", "Unload", "unloadModel")}, 8);
  b.card("Model in memory", "", memory, *developers);
  SettingsRows::menuRow(context, "calibrationMenu",
                        {{"Record or turn off calibration sample…", "armCalibration"},
                         {"Show calibration sample", "showCalibration"},
                         {"Move calibration sample to Trash", "trashCalibration"},
                         {"Review last raw transcript…", "reviewRaw"}},
                        "Calibration sample · last raw transcript", "Tools for tuning accuracy.", *developers);
  SettingsRows::buttonRow(context, "diagnostics", "Show…", "showDiagnostics", "Local files",
                          platform::SystemWords::say("Logs and settings on this Mac."), *developers);
  context.registry.setLabel(SettingsLabel::model, b.note("", *page));
  // The hook may be unset; the note then starts empty.
  const auto& status = context.dispatcher.context().controller.statusText;
  context.registry.setLabel(SettingsLabel::status, b.note(status ? status() : "", *page));
}

}  // namespace tavrin
