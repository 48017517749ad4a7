/*
 * Builds the page group by group and supplies the choices for its longer popups. Each helper adds
 * its groups to the same page, so the order of calls in build is the order on screen. Some rows
 * are left out when a hook, the build or the desktop gives them no purpose. Lines whose text or
 * visibility changes later are registered as labels, which lets them be updated without building
 * the page again.
 */
#include "settings/general_settings_page.h"

#include "capture/recording_limit.h"
#include "platform/system_words.h"
#include "settings/typing_consent_row.h"

namespace tavrin {
namespace {

// The hook gives code then name, while a choice takes title then value, so the two are swapped:
// "hi" and "Hindi" become {"Hindi", "hi"}. An unset hook gives an empty list.
std::vector<SettingsChoice> languageItems(const SettingsReads& reads) {
  std::vector<SettingsChoice> items;
  if (!reads.languageChoices) return items;
  for (const auto& [code, name] : reads.languageChoices()) items.push_back({name, code});
  return items;
}

void languageGroup(SettingsPageContext& context, SettingsStackView& page) {
  const auto& reads = context.dispatcher.context().reads;
  auto group = context.builder.settingsGroup(std::string("Language"), page);
  SettingsRows::popUpRow(context, "language", "I speak", "The language you speak.", languageItems(reads), *group);
  // Both an unset hook and an empty answer end the group here, which leaves out the popup and the
  // hint below it. Rows that do not depend on the language model belong above this line.
  if (!reads.gemmaEndpoint || !reads.gemmaEndpoint()) return;
  SettingsRows::popUpRow(context, "writeIn", "Prompt writes in", "The language Prompt mode writes in.",
                         GeneralSettingsPage::writeInChoices(), *group);
  context.builder.noteRow("Say a language while dictating, like “in Hindi”, to use it for that text only.", *group);
}

void dictationGroup(SettingsPageContext& context, SettingsStackView& page) {
  auto& b = context.builder;
  auto group = b.settingsGroup(std::string("Dictation"), page);
  // In each choice the first string is shown and the second is the value, so a title can be
  // reworded without changing the value.
  SettingsRows::popUpRow(context, "script", "Writing", "How Indian-language words are written.",
                         {{"Mixed · keep English words", "mixed"}, {"Native script", "native"}}, *group);
  // Only the default is listed at this point; this function looks up no devices.
  SettingsRows::popUpRow(context, "microphone", "Microphone", "Which microphone to listen with.",
                         {{"System default", ""}}, *group);
  auto rule = b.noteRow(platform::SystemWords::say(SettingsDispatcher::microphoneRuleNote), *group);
  // Hides the row around the label, not just the label, so no blank row remains. Showing the rule
  // later means unhiding this same parent.
  rule->superview()->setHidden(true);
  context.registry.setLabel(SettingsLabel::microphoneRule, rule);
  auto bluetooth = SettingsRows::switchRow(
      context, "builtInMicWithBluetooth", platform::SystemWords::say("Use this Mac's microphone with Bluetooth headphones"),
      platform::SystemWords::say("Keeps your headphones in music quality while you dictate. Turn off if you are away from your Mac."), *group);
  bluetooth->setToolTip(GeneralSettingsPage::bluetoothTooltip);
  SettingsRows::popUpRow(context, "recordingLimit", "Recording limit",
                         "Longest recording. Long ones are typed in pieces while you speak.",
                         GeneralSettingsPage::recordingLimitChoices(), *group);
  SettingsRows::buttonRow(context, "microphoneTest", "Test", "testMicrophone", "Test microphone",
                          "Speak for a few seconds to see the level. Nothing is saved.", *group);
  // The test button and this line work as a pair: the registered label is where the level can be
  // shown, and until then it says the test is off.
  context.registry.setLabel(SettingsLabel::microphoneLevel, b.noteRow("Microphone test is off.", *group));
  // The early return skips everything below it, so a row that does not need media control has to
  // be added above.
  if (!context.dispatcher.context().mediaControlCompiled) return;
  auto pause = SettingsRows::switchRow(context, "pauseMedia", "Pause music and videos",
                                       "While you dictate. They resume when you stop.", *group);
  pause->setToolTip(GeneralSettingsPage::pauseTooltip);
}

// Titles and values differ in the size popup: "Medium" stands for "comfort" and "Large" for
// "expanded". Code that handles a choice has to compare the values, not the words on screen.
void appearanceAndIndicator(SettingsPageContext& context, SettingsStackView& page) {
  auto appearance = context.builder.settingsGroup(std::string("Appearance"), page);
  SettingsRows::popUpRow(context, "appearance", "Appearance", "How Tavrin's windows look.",
                         {{"System", "system"}, {"Light", "light"}, {"Dark", "dark"}}, *appearance);
  auto indicator = context.builder.settingsGroup(std::string("Recording indicator"), page);
  SettingsRows::popUpRow(context, "size", "Indicator size",
                         platform::SystemWords::say("The small pill beside the notch: wave, status and notices."),
                         {{"Small", "compact"}, {"Medium", "comfort"}, {"Large", "expanded"}}, *indicator);
  SettingsRows::popUpRow(context, "position", "Position", "You can also drag the indicator to any place on the screen.",
                         {{"Top", "top"}, {"Bottom", "bottom"}, {"Where I put it", "custom"}}, *indicator);
  SettingsRows::switchRow(context, "showResultText", "Show copy button when text may not have been typed",
                          "If Tavrin can't confirm the text landed, a copy button shows for a few seconds.", *indicator);
  SettingsRows::switchRow(context, "funLoadingWords", "Fun loading words",
                          "Shows a different short word each time while Tavrin works.", *indicator);
  SettingsRows::buttonRow(context, "preview", "Preview", "previewIndicatorAndSounds", "Preview waveform and sounds",
                          "No microphone is used.", *indicator);
}

void startupGroups(SettingsPageContext& context, SettingsStackView& page) {
  auto startup = context.builder.settingsGroup(std::string("Startup"), page);
  SettingsRows::switchRow(context, "openAtLogin", "Open at login", platform::SystemWords::say("Starts Tavrin when you log in to your Mac."), *startup);
  // A desktop without a Dock has nothing for this switch to change.
  if (platform::SystemWords::meaningful("Dock")) {
    SettingsRows::switchRow(context, "showInDock", "Show in Dock", platform::SystemWords::say("Off: Tavrin lives only in the menu bar."), *startup);
  }
  // A group without a heading, which sets these rows apart from the startup switches.
  auto last = context.builder.settingsGroup(std::nullopt, page);
  SettingsRows::buttonRow(context, "permissions", "Open…", "permissions", "Permissions",
                          "Microphone and typing text for you.", *last);
  // Why Open… opened nothing, said where it was clicked; hidden until then.
  auto why = context.builder.noteRow("", *last);
  // The text is empty and the parent row hidden, so showing a reason takes two steps: set the text
  // and unhide the parent.
  why->superview()->setHidden(true);
  context.registry.setLabel(SettingsLabel::permissionsNote, why);
  // Gets the same group, so whatever it adds stands between the permissions note and the setup
  // row.
  TypingConsentRow::build(context, *last);
  SettingsRows::buttonRow(context, "setup", "Open…", "showSetup", "Run setup again",
                          "Repair or reinstall the speech model.", *last);
}

}  // namespace

// The list is made on the first call and lives until the program ends, so the returned reference
// stays valid. Apart from the first entry, the English name is both title and value: "Tamil"
// becomes {"Tamil", "Tamil"}. Rewording or translating such a title in place would therefore
// change the value too.
const std::vector<SettingsChoice>& GeneralSettingsPage::writeInChoices() {
  static const std::vector<SettingsChoice> choices = [] {
    std::vector<SettingsChoice> list = {{"Same as I speak", ""}};
    for (const char* name : {"English", "Hindi", "Tamil", "Telugu", "Malayalam", "Kannada", "Marathi", "Bengali",
                             "Gujarati", "Punjabi", "Odia"}) {
      list.push_back({name, name});
    }
    return list;
  }();
  return choices;
}

// The choices follow the order of allCases. The value is the limit's raw number as decimal text,
// so a raw value of 10 would become "10" and has to be parsed to get the limit back.
std::vector<SettingsChoice> GeneralSettingsPage::recordingLimitChoices() {
  std::vector<SettingsChoice> items;
  for (auto limit : RecordingLimits::allCases()) {
    items.push_back({RecordingLimits::title(limit), std::to_string(rawValue(limit))});
  }
  return items;
}

void GeneralSettingsPage::build(SettingsPageContext& context) {
  auto page = context.builder.page(title);
  languageGroup(context, *page);
  dictationGroup(context, *page);
  appearanceAndIndicator(context, *page);
  startupGroups(context, *page);
}

}  // namespace tavrin
