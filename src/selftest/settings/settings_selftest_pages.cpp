/*
 * Checks the built settings window against exact labels, and checks that its switches reach the
 * request a take would send. Changes go in through page fields, a toggle call or a simulated
 * click, and are read back from controls, preferences and the fields that textRuleRequest
 * collects. Order matters, because the groups share one controller: the off-by-default checks have
 * to run before the number and filler switches are clicked. The vocabulary entries and those two
 * switches stay set when the checks end.
 */
#include "selftest/settings/settings_selftest_pages.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_take.h"
#include "selftest/settings/settings_selftest_probes.h"
#include "selftest/credit_scan.h"
#include "settings/settings_model_page.h"
#include "settings/settings_window.h"
#include "text/replacement_document.h"
#include "text/text_rule_settings.h"
#include "text/text_rules.h"

namespace tavrin {
namespace {

using Probes = SettingsSelfTestProbes;
using platform::Json;

// The size of this list is compared with codeAppBundleIDs(), so an app added there needs an entry
// here as well.
const std::vector<std::string> kCodeApps = {
    "com.microsoft.VSCode",  "com.microsoft.VSCodeInsiders", "com.vscodium",        "com.todesktop.230313mzl4w4u92",
    "com.exafunction.windsurf", "dev.zed.Zed",             "com.sublimetext.4",   "com.sublimetext.3",
    "com.panic.Nova",        "com.barebones.bbedit",        "com.apple.dt.Xcode",  "com.apple.Terminal",
    "com.googlecode.iterm2", "dev.warp.Warp-Stable",        "com.mitchellh.ghostty", "org.alacritty",
    "net.kovidgoyal.kitty",  "com.openai.codex",            "com.google.android.studio"};
// None of these is in kCodeApps, so they can only match through the prefix rule.
const std::vector<std::string> kPrefixApps = {"com.jetbrains.pycharm", "com.jetbrains.intellij",
                                              "com.jetbrains.WebStorm"};
// Near-misses for both rules: a listed id in another case, a listed id with a suffix, the wrong
// start before "jetbrains", an extra letter in front, an empty id and no id.
const std::vector<std::optional<std::string>> kNotCode = {
    "com.apple.Notes", "com.apple.TextEdit", "com.google.Chrome", "com.microsoft.vscode", "com.apple.Terminal.helper",
    "org.jetbrains.x", "xcom.jetbrains.pycharm", "", std::nullopt};

// The request fields the text rules add for a take into `target`, as a take's request adds them.
Json textRuleRequest(SettingsSelfTestContext& context, const std::optional<std::string>& target) {
  Dictation& controller = context.controller();
  // Starting from an empty object means that each key found later was added by the text rules.
  // Preferences are read anew on each call, so a changed switch shows in the next request.
  Json request = Json::object();
  TextRuleRequest take;
  take.calibrationActive = controller.checks.calibrationActive;
  take.testing = controller.checks.testing;
  take.targetBundleID = target;
  take.correctionsURL = controller.correctionsURL();
  addTextRuleFields(request, TextRuleSettings(controller.preferences, controller.diag).switches(), take);
  return request;
}

// A key that is present with the value false does not count as absent: the checks require an
// unused rule to be left out of the request.
bool absent(const Json& request, const char* key) { return !request.contains(key); }

// Gives false for a missing switch too, so testing for "off" also proves that the control exists.
bool switchShows(SettingsSelfTestContext& context, const char* id, bool on) {
  auto* control = context.settingsWindow().registry().switchControl(id);
  return control && (control->state() == platform::ControlState::on) == on;
}

// Goes through the control's own click action instead of writing the preference, so the link
// between switch and preference is tested too.
void clickSwitch(SettingsSelfTestContext& context, const char* id) {
  auto* control = context.settingsWindow().registry().switchControl(id);
  if (!control) context.fail(std::string("the settings window has no switch ") + id);
  control->performClick();
}

// Scans the content view and then each tab's view on its own, so the result does not depend on
// which page is selected. Repeated texts do no harm, because only hits and a minimum count are
// tested.
void creditsAndName(SettingsSelfTestContext& context) {
  SettingsWindow& window = context.settingsWindow();
  auto texts = CreditScan::strings(*window.window()->contentView(), true, {});
  for (const auto& item : window.tabs()->tabViewItems()) {
    if (!item->view()) context.fail("page " + item->label() + " has no view");
    auto more = CreditScan::strings(*item->view(), true, {});
    texts.insert(texts.end(), more.begin(), more.end());
  }
  // Both editions' texts are asked for directly, so they are covered whichever edition this
  // controller runs.
  bool editionsClean = true;
  for (const char* edition : {"lite", "pro"}) {
    editionsClean = editionsClean && CreditScan::hits({SettingsModelPage::editionLine(edition),
                                                       SettingsModelPage::editionTitle(edition)})
                                         .empty();
  }
  const auto hits = CreditScan::hits(texts);
  // Printed before the check, so a failure shows which texts caused it.
  for (const auto& hit : hits) context.err() << "CREDIT " << hit << "\n";
  // The minimum of 61 texts guards against an empty pass: a scan that reached no labels would have
  // no hits either. Removing labels from the pages can therefore fail this check.
  context.check("no Settings page names a third-party model, lab or company",
                hits.empty() && texts.size() >= 61 && editionsClean);

  std::vector<std::string> titles;
  for (const auto& button : window.navigation()) titles.push_back(button->title());
  context.check("sidebar General Vocabulary Model Shortcut Text Advanced Privacy About; the app is named Tavrin",
                titles == std::vector<std::string>{"General", "Vocabulary", "Model", "Shortcut", "Text", "Advanced",
                                                   "Privacy", "About"} &&
                    window.window()->title() == "Tavrin" && window.footer() &&
                    window.footer()->stringValue().starts_with("Tavrin"));
}

// Adds two entries through the page's own fields, then applies the resulting rules to a sentence.
// The entries stay in place for the checks that follow.
void vocabulary(SettingsSelfTestContext& context) {
  auto& pages = context.assembly().settingsPages();
  auto& page = pages.pages().vocabulary();
  if (!page.heardField() || !page.writeField() || !page.list()) context.fail("the Vocabulary page has no add row");
  page.heardField()->setStringValue("cloud");
  page.writeField()->setStringValue("Claude");
  page.addVocabulary();
  // Only the heard field is filled this time. The expected rule maps the word to itself, so the
  // first add must have cleared the write field, and an empty one must mean "write it as heard".
  page.heardField()->setStringValue("Higgsfield");
  page.addVocabulary();
  const auto rules = pages.vocabulary().rules();
  bool applied = false;
  // An exception while applying the rules counts as a failed check and does not stop the run. The
  // sentence has both words in a different case from the rules, which proves that matching ignores
  // case while the output keeps the stored spelling.
  try {
    ReplacementDocument document;
    document.rules = rules;
    applied = document.apply("ask Cloud about higgsfield") == "ask Claude about Higgsfield";
  } catch (const std::exception&) {
    applied = false;
  }
  // The order is part of the check: the entry added second comes first. Nothing here turns the
  // text rules on, so textRulesEnabled() has to follow from adding an entry.
  context.check("vocabulary adds a word and a replacement, any case, and switches itself on",
                rules == std::vector<LiteralReplacement>{{"Higgsfield", "Higgsfield"}, {"cloud", "Claude"}} &&
                    page.list()->arrangedSubviews().size() == 2 && pages.vocabulary().textRulesEnabled() && applied);
}

// Takes the label texts that runPageChecks gathered once, before a switch is clicked. Each default
// is checked twice, as the switch's shown state and as the stored preference.
void textPage(SettingsSelfTestContext& context, const std::vector<std::string>& text,
              const std::vector<std::string>& words) {
  auto& preferences = context.controller().preferences;
  context.check("Text page has the two switches with their plain lines, both off by default",
                Probes::containsAll(text, {"Write numbers as digits",
                                           "two thousand five hundred becomes 2500. Works for English and Tamil for "
                                           "now.",
                                           "Remove um and ah", "Drops hesitation sounds. Real words are never removed.",
                                           "Correct last", "Fix words Tavrin got wrong. It will remember them."}) &&
                    switchShows(context, "numbersAsDigits", false) && switchShows(context, "removeFillers", false) &&
                    !preferences.boolForKey("numbersAsDigits") && !preferences.boolForKey("removeFillers"));
  // The list has to be empty although two vocabulary entries already exist, so the two stores must
  // be kept apart.
  auto* corrections = context.assembly().settingsPages().pages().corrections().list();
  context.check("Vocabulary has Learned corrections with an Add… row and a one-line empty state",
                Probes::containsAll(words, {"Learned corrections", "Add a correction",
                                            "Nothing yet. Fix a word with Correct last and Tavrin will remember it."}) &&
                    corrections && corrections->arrangedSubviews().empty() &&
                    context.settingsWindow().registry().button("addCorrection") != nullptr);
}

// The match over kCodeApps catches an app dropped from the program's list, and the size comparison
// catches one added there but not here.
void codeApps(SettingsSelfTestContext& context) {
  const bool listed = std::all_of(kCodeApps.begin(), kCodeApps.end(), [](const auto& id) { return isCodeApp(id); });
  const bool prefixed =
      std::all_of(kPrefixApps.begin(), kPrefixApps.end(), [](const auto& id) { return isCodeApp(id); });
  const bool others = std::none_of(kNotCode.begin(), kNotCode.end(), [](const auto& id) { return isCodeApp(id); });
  context.check("code apps: every listed bundle id exactly, any com.jetbrains. id; Notes, other case and near-misses "
                "are not",
                listed && kCodeApps.size() == codeAppBundleIDs().size() && prefixed && others);
}

// Compares three requests: Notes with the switch off carries neither field, a code app with it off
// carries both, and Notes with it on carries only symbols. So code_app depends on the target
// alone, while symbols depends on the target or the switch.
void symbols(SettingsSelfTestContext& context, const std::vector<std::string>& text) {
  auto& rules = context.assembly().settingsPages();
  // Builds the settings reader on each call, so it reports the preference as it is after a toggle.
  const auto spoken = [&context] {
    return TextRuleSettings(context.controller().preferences, context.controller().diag).spokenSymbolsEverywhere();
  };
  context.check("Text page has Spoken symbols in every app with its plain line, off by default",
                Probes::containsAll(text, {"Spoken symbols in every app",
                                           "In code apps (VS Code, Cursor, Xcode, Terminal, Codex…) say “dot py”, "
                                           "“double colon”, “open bracket” and they type as .py :: ( . Turn this on "
                                           "to do it in every app."}) &&
                    switchShows(context, "spokenSymbolsEverywhere", false) && !spoken());

  const std::optional<std::string> notes = "com.apple.Notes";
  const std::optional<std::string> code = "com.microsoft.VSCode";
  const Json notesRequest = textRuleRequest(context, notes);
  const Json codeRequest = textRuleRequest(context, code);
  context.check("symbols: sent into a code app (VS Code), not into Notes",
                !isCodeApp(notes) && absent(notesRequest, "symbols") && isCodeApp(code) &&
                    SettingsSelfTestTake::isTrue(codeRequest, "symbols"));
  context.check("code_app: sent into a code app (VS Code) with symbols, not into Notes",
                SettingsSelfTestTake::isTrue(codeRequest, "code_app") && absent(notesRequest, "code_app"));

  rules.toggleSpokenSymbolsEverywhere();
  const Json everywhere = textRuleRequest(context, notes);
  context.check("the every-app switch sends symbols into Notes too, without code_app",
                spoken() && switchShows(context, "spokenSymbolsEverywhere", true) && SettingsSelfTestTake::isTrue(everywhere, "symbols") &&
                    absent(everywhere, "code_app"));
  // Puts the switch back to off, which also proves that the toggle works in both directions.
  rules.toggleSpokenSymbolsEverywhere();
  context.check("the every-app switch turns off again",
                !spoken() && switchShows(context, "spokenSymbolsEverywhere", false));
}

}  // namespace

void runPageChecks(SettingsSelfTestContext& context) {
  creditsAndName(context);
  vocabulary(context);
  const auto& tabs = *context.settingsWindow().tabs();
  // Stops the run before the labels are read, since a missing page would make each later text
  // check fail without naming the cause.
  if (!Probes::page(tabs, "Text") || !Probes::page(tabs, "Vocabulary")) context.fail("the Text or Vocabulary page is missing");
  const auto text = Probes::pageLabels(tabs, "Text");
  const auto words = Probes::pageLabels(tabs, "Vocabulary");
  textPage(context, text, words);
  // With no target app there is no code app either, so symbols must be absent too. The vocabulary
  // entries added above must not appear as corrections.
  const Json fresh = textRuleRequest(context, std::nullopt);
  context.check("request carries no text-rule field while both are off and the list is empty",
                absent(fresh, "numbers") && absent(fresh, "fillers") && absent(fresh, "corrections") &&
                    absent(fresh, "symbols"));
  codeApps(context);
  symbols(context, text);

  clickSwitch(context, "numbersAsDigits");
  clickSwitch(context, "removeFillers");
  // Syncing after the clicks shows that the switches keep their new state when the window is
  // redrawn from the preferences.
  context.settingsWindow().syncSettings();
  const Json request = textRuleRequest(context, std::nullopt);
  auto& preferences = context.controller().preferences;
  context.check("switching them on sends numbers and fillers true",
                preferences.boolForKey("numbersAsDigits") && preferences.boolForKey("removeFillers") &&
                    SettingsSelfTestTake::isTrue(request, "numbers") && SettingsSelfTestTake::isTrue(request, "fillers") && absent(request, "corrections") &&
                    switchShows(context, "numbersAsDigits", true) && switchShows(context, "removeFillers", true));
}

}  // namespace tavrin
