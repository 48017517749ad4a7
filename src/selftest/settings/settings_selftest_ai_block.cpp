/*
 * Checks how the settings window follows the AI add-on and how the recording limit is chosen,
 * stored and migrated. The AI checks build controllers of their own for each mix of edition,
 * add-on and model, so they leave the run's controller alone. The limit checks work on the run's
 * controller and its preferences, and end by storing 600 seconds again for whatever runs next. The
 * pop-up itself is checked in every run, but its values only where the session supports long
 * dictation.
 */
#include "selftest/settings/settings_selftest_ai_block.h"

#include <algorithm>
#include <string>
#include <vector>

#include "capture/recording_limit.h"
#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_owner.h"
#include "selftest/settings/settings_selftest_probes.h"
#include "models/gemma_config.h"

namespace tavrin {

namespace {

using Owner = SettingsSelfTestOwner;

std::vector<std::string> navigationTitles(SettingsWindow& window) {
  std::vector<std::string> titles;
  for (const auto& button : window.navigation()) titles.push_back(button->title());
  return titles;
}

// False for a missing button as well as for a wrong label.
bool aiButtonReads(SettingsWindow& window, const std::string& id, const std::string& label) {
  const VantleButton* button = window.registry().button(id);
  return button && button->label() == label;
}

// With the AI, "Modes" must be the second entry: in {"General", "Modes", "About"} its distance
// from the start is 1. Without the AI it must not be in the list at all.
bool modesTabFollows(const std::vector<std::string>& titles, bool ai) {
  const auto modes = std::find(titles.begin(), titles.end(), "Modes");
  if (!ai) return modes == titles.end();
  return modes != titles.end() && modes - titles.begin() == 1;
}

// Runs all four mixes of edition and add-on. The model is absent in each, so the add button must
// read "Download"; the owner made after the loop has the model and must read "Turn on".
void checkAIBlock(SettingsSelfTestContext& context) {
  struct Case {
    bool lite;
    bool ai;
  };
  for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    auto owner = Owner::aiOwner(context, c.lite ? Owner::Edition::lite : Owner::Edition::pro,
                                c.ai ? Owner::AddOn::configured : Owner::AddOn::absent, Owner::Model::absent);
    SettingsWindow& window = owner->settingsWindow();
    DictationModels& models = owner->assembly().models();
    // Tests both sides: the expected button with its label, and that the opposite one is not
    // registered.
    const bool buttons = c.ai ? aiButtonReads(window, "removeAI", "Turn off") && !window.registry().button("addAI")
                              : aiButtonReads(window, "addAI", "Download") && !window.registry().button("removeAI");
    // Confirms that the fixture really has the edition and add-on asked for, so the window is not
    // judged against the wrong case.
    const bool facts = models.facts().isLite() == c.lite && models.gemmaEndpoint().has_value() == c.ai;
    context.check(std::string("AI group and Modes follow the AI block for ") + (c.lite ? "Lite" : "Pro") +
                      (c.ai ? " + AI" : " without AI"),
                  modesTabFollows(navigationTitles(window), c.ai) && buttons && facts);
  }
  auto present = Owner::aiOwner(context, Owner::Edition::pro, Owner::AddOn::absent, Owner::Model::present);
  context.check("AI button reads Download, Turn on or Turn off",
                aiButtonReads(present->settingsWindow(), "addAI", "Turn on"));
}

// An empty prefix means that no line may be given at all. Otherwise the line must exist and begin
// with the prefix; `rfind` from position 0 matches only at the start.
bool memoryLineIs(const std::string& edition, double gigabytes, const std::string& prefix) {
  const auto line = GemmaConfig::aiMemoryLine(edition, gigabytes);
  if (prefix.empty()) return !line;
  return line && line->rfind(prefix, 0) == 0;
}

// Pairs a memory size that brings the line with a larger one that does not, for each edition: Pro
// at 8 against 16 and 24, Lite at 4 against 8.
void checkMemoryLine(SettingsSelfTestContext& context) {
  context.check("memory line for (edition, GB)",
                memoryLineIs("pro", 8, "With Tavrin Pro the AI needs about 9 GB") && memoryLineIs("pro", 16, "") &&
                    memoryLineIs("lite", 4, "The AI needs about 4 GB") && memoryLineIs("lite", 8, "") &&
                    memoryLineIs("pro", 24, ""));
}

// Wants the note and no download, since a note alone would not show that the request was stopped.
bool refusedWhileRecording(Owner& owner) {
  const AIAddOn& ai = owner.assembly().models().ai();
  return ai.note().rfind("You're recording", 0) == 0 && !ai.downloading();
}

// Recording is switched on before each request, as the refusal depends on it. One owner has the AI
// and is asked to turn it off; the other lacks it and is asked to download it.
void checkRefusalWhileRecording(SettingsSelfTestContext& context) {
  auto on = Owner::aiOwner(context, Owner::Edition::pro, Owner::AddOn::configured, Owner::Model::absent);
  on->controller().setRecording(true);
  on->assembly().models().settingsPort().turnOffAI();
  auto off = Owner::aiOwner(context, Owner::Edition::lite, Owner::AddOn::absent, Owner::Model::absent);
  off->controller().setRecording(true);
  off->assembly().models().settingsPort().downloadAI();
  context.check("turning the AI on or off is refused while recording",
                refusedWhileRecording(*on) && refusedWhileRecording(*off));
  on->controller().setRecording(false);
  off->controller().setRecording(false);
}

// `fail` does not return, so the dereference is reached only with a pop-up.
platform::PopUpButton& limitPopup(SettingsSelfTestContext& context) {
  platform::PopUpButton* popup = context.settingsWindow().registry().popup("recordingLimit");
  if (!popup) context.fail("General has no Recording limit pop-up");
  return *popup;
}

void checkLimitPopup(SettingsSelfTestContext& context) {
  SettingsWindow& window = context.settingsWindow();
  platform::PopUpButton& popup = limitPopup(context);
  // Without tabs the list is empty and the check fails on the missing label.
  const auto general = window.tabs() ? SettingsSelfTestProbes::pageLabels(*window.tabs(), "General")
                                     : std::vector<std::string>{};
  const std::vector<std::string> titles{"30 seconds", "2 minutes", "10 minutes", "30 minutes"};
  context.check("General has the Recording limit popup; the long switch is gone",
                SettingsSelfTestProbes::contains(general, "Recording limit") && popup.itemTitles() == titles &&
                    !window.registry().switchControl("long"));
}

// Starts from an untouched limit, so it must run before anything else stores one in the run's
// preferences.
void checkLimits(SettingsSelfTestContext& context) {
  Dictation& d = context.controller();
  CaptureController& capture = context.assembly().capture();
  TakeSession& session = context.assembly().session();
  SettingsWindow& window = context.settingsWindow();
  platform::PopUpButton& popup = limitPopup(context);
  context.check("recording limit defaults to 10 minutes",
                capture.recordingLimit() == RecordingLimit::tenMinutes && popup.titleOfSelectedItem() == "10 minutes" &&
                    capture.captureLimit() == 600);

  struct Row {
    int index;
    int seconds;
  };
  // The pop-up starts at index 2, so this order makes every row a real change and ends back on 600
  // seconds. Long dictation must be on for limits above 30: 120 gives true, 30 gives false.
  for (const Row& row : {Row{3, 1800}, Row{1, 120}, Row{0, 30}, Row{2, 600}}) {
    popup.selectItemAt(row.index);
    // Selecting comes first, then the pop-up is handed to the dispatcher as the control that was
    // changed.
    window.dispatcher().settingsChoice(popup);
    context.check("recording limit persists: " + std::to_string(row.seconds) + " s",
                  rawValue(capture.recordingLimit()) == row.seconds && capture.captureLimit() == row.seconds &&
                      session.longDictation() == (row.seconds > 30));
  }

  // The rows above left a stored limit. It has to go before the old switch is set, or the read
  // would not show the fallback to the old key.
  d.preferences.remove(RecordingLimits::preferenceKey);
  d.preferences.set(RecordingLimits::legacyKey, true);
  context.check("old experimental switch reads as 2 minutes before migration",
                capture.recordingLimit() == RecordingLimit::twoMinutes);
  RecordingLimits::migrate(d.preferences);
  // The preferences were changed behind the window's back, so the pop-up's title is compared only
  // after a sync.
  window.syncSettings();
  context.check("migration stores 2 minutes and drops the old key",
                d.preferences.storedInteger(RecordingLimits::preferenceKey) == 120 &&
                    !d.preferences.contains(RecordingLimits::legacyKey) && popup.titleOfSelectedItem() == "2 minutes");
  d.preferences.set(RecordingLimits::preferenceKey, 600);
  window.syncSettings();
}

}  // namespace

void runAIBlockChecks(SettingsSelfTestContext& context) {
  checkAIBlock(context);
  checkMemoryLine(context);
  checkRefusalWhileRecording(context);
  checkLimitPopup(context);
  // Leaves before the stored limit is touched when the session has no long dictation.
  if (!context.assembly().session().supportsLongDictation()) return;
  checkLimits(context);
}

}  // namespace tavrin
