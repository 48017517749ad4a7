/*
 * Builds the quick-controls pop-up, the full menu and the settings pages, and compares their rows,
 * labels and actions with the expected lists; it also checks mode migration and the fields a
 * transcription request carries. Two kinds of app state are used: the context's own controller,
 * which has no AI, and separate owners with the AI configured. A built pop-up is a snapshot, so
 * the checks change state first and then build a new one to see the effect. The first AI owner and
 * its first pop-up are shared by several steps, so the order matters: migration undoes the Prompt
 * choice made in the mode switch, and the quick actions later click rows of that early pop-up.
 */
#include "selftest/settings/settings_selftest_quick_controls.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_take.h"
#include "selftest/settings/settings_selftest_owner.h"
#include "selftest/settings/settings_selftest_probes.h"
#include "controller/dictation.h"
#include "controller/paste_confirmation.h"
#include "controller/status_presenter.h"
#include "engine/transcription_request.h"
#include "indicator/style_indicator_text.h"
#include "models/mode_settings.h"
#include "models/model_change_refusal.h"
#include "setup/edition_sizes.h"
#include "settings/settings_model_page.h"
#include "models/modes_migration.h"
#include "models/writing_formats.h"
#include "platform/json.h"
#include "platform/system_words.h"
#include "platform/ui/menu.h"
#include "ui_kit/settings_controls.h"

namespace tavrin {
namespace {

using Probes = SettingsSelfTestProbes;
using Strings = std::vector<std::string>;

// Compared as a whole list, so an extra, missing or moved row fails. The same list holds with and
// without the AI, because the mode switch is made of buttons and not of rows.
const Strings kRowIDs = {"language", "correct", "history", "settings", "about"};

Strings rowIDs(platform::View& view) {
  Strings ids;
  for (auto* row : Probes::quickRows(view)) ids.push_back(row->identifier());
  return ids;
}

// rfind at position 0 is a starts-with test: "mode-" keeps "mode-prompt" and drops "settings". The
// empty default prefix takes each button that has an identifier.
Strings buttonIDs(platform::View& view, const std::string& prefix = "") {
  Strings ids;
  for (auto* button : Probes::quickButtons(view)) {
    const auto& id = button->identifier();
    if (!id.empty() && id.rfind(prefix, 0) == 0) ids.push_back(id);
  }
  return ids;
}

// Gives the first match or null. The row belongs to the view, so the view must be kept alive while
// the pointer is used.
QuickRow* row(platform::View& view, const std::string& id) {
  for (auto* each : Probes::quickRows(view)) {
    if (each->identifier() == id) return each;
  }
  return nullptr;
}

platform::Button* button(platform::View& view, const std::string& id) {
  for (auto* each : Probes::quickButtons(view)) {
    if (each->identifier() == id) return each;
  }
  return nullptr;
}

bool containsText(const Strings& texts, const std::string& text) { return Probes::contains(texts, text); }

// Binary mode leaves line endings as they are on disk, because the migration check compares the
// file's first lines exactly.
std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : text.str();
}

// The length test comes first because the sizes are unsigned: taking a longer suffix from a
// shorter text would wrap round to a huge position.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An unknown mode gives an empty string. An empty label could match that by accident, so the Ready
// check also requires the Default hint not to be empty.
std::string hint(const std::string& mode) {
  const auto& hints = QuickControls::modeHints();
  auto found = hints.find(mode);
  return found == hints.end() ? std::string() : found->second;
}

void runControllerRows(SettingsSelfTestContext& context) {
  Dictation& controller = context.controller();
  auto view = context.assembly().quickControls().build();
  const auto texts = Probes::allLabels(*view);
  const auto rows = Probes::quickRows(*view);
  // This callable may be unset, so the check tests it before calling it. The same left-to-right
  // order keeps rows.front() away from an empty list.
  const auto& languageName = controller.services.models.languageName;
  context.check("quick controls: header, Language, Correct last\u2026, History\u2026, Settings\u2026 (no Mode without the "
                "AI), About",
                rowIDs(*view) == kRowIDs && containsText(texts, "Settings selftest") &&
                    containsText(texts, "No microphone or model") && !rows.empty() && languageName &&
                    rows.front()->value() == languageName());

  Strings choices;
  // Rows of other kinds are left out here, just as separators are left out of the full menu below,
  // so the two lists can be compared directly.
  for (const auto& entry : controller.languageMenu()) {
    if (entry.kind == MenuRow::Kind::item) choices.push_back(entry.title);
  }
  Strings fullMenu;
  const auto& menu = controller.presenter().platformMenu();
  if (!menu) context.fail("missing control: status menu");
  for (const auto& item : menu->items()) {
    // Matches on the start of the title, so anything after "Language" doesn't matter. The loop
    // stops at the first such item that has a submenu.
    if (item->title().rfind("Language", 0) != 0 || !item->submenu()) continue;
    for (const auto& entry : item->submenu()->items()) {
      if (!entry->isSeparatorItem()) fullMenu.push_back(entry->title());
    }
    break;
  }
  context.check("Language choices match the full menu; the full menu still ends with Quit",
                choices == fullMenu && !menu->items().empty() && menu->items().back()->title() == "Quit Tavrin");
}

struct OwnerViews {
  // Keeps the pop-up alive after the mode checks end, because the quick-action checks click its
  // rows later.
  std::shared_ptr<platform::View> first;
  std::shared_ptr<platform::View> second;
};

OwnerViews runModeSwitch(SettingsSelfTestContext& context, SettingsSelfTestOwner& owner) {
  Dictation& controller = owner.controller();
  // The status item and the Ready line are put in place before the pop-up is built, since the
  // checks below read what it shows in the Ready state.
  controller.presenter().createStatusItem();
  controller.refresh("Ready", controller.readyHint(), StatusTone::ready);
  OwnerViews views;
  views.first = owner.assembly().quickControls().build();
  platform::View& c = *views.first;
  Strings styles;
  for (const auto& [id, title] : ModeSettings::styles()) styles.push_back(id);
  context.check("quick controls show the two-part Default | Prompt switch with the AI (no Mode dropdown)",
                buttonIDs(c, "mode-") == Strings{"mode-default", "mode-prompt"} && rowIDs(c) == kRowIDs &&
                    styles == Strings{"default", "prompt"});

  const auto texts = Probes::allLabels(c);
  // The expected labels go through the same wording function as the shown ones must, so the
  // comparison holds whatever words it picks for the system. The Prompt hint must be absent while
  // Default is chosen.
  context.check("Ready quick controls: On this Mac chip, privacy subline, Default hint",
                containsText(texts, platform::SystemWords::say("On this Mac")) &&
                    containsText(texts, platform::SystemWords::say("Your voice never leaves this Mac")) &&
                    !hint("default").empty() && containsText(texts, hint("default")) &&
                    !containsText(texts, hint("prompt")));

  platform::Button* prompt = button(c, "mode-prompt");
  if (!prompt) context.fail("missing control: mode-prompt");
  prompt->performClick();
  // The click changes the saved style, and a second pop-up is built to read the new hint. The
  // first one is still returned for later use.
  auto after = owner.assembly().quickControls().build();
  context.check("choosing Prompt in the switch saves it and shows the Prompt hint",
                owner.assembly().models().modes().dictationStyle() == "prompt" &&
                    containsText(Probes::allLabels(*after), hint("prompt")));
  return views;
}

// The Pro edition with the AI add-on configured and no model.
std::unique_ptr<SettingsSelfTestOwner> proWithAI(SettingsSelfTestContext& context) {
  return SettingsSelfTestOwner::aiOwner(context, SettingsSelfTestOwner::Edition::pro,
                                        SettingsSelfTestOwner::AddOn::configured, SettingsSelfTestOwner::Model::absent);
}

// A new owner with the language model whose old mode preferences are replaced.
std::unique_ptr<SettingsSelfTestOwner> fresh(SettingsSelfTestContext& context, const std::string& style,
                                             const std::string& custom) {
  auto owner = proWithAI(context);
  auto& preferences = owner->controller().preferences;
  // These keys are cleared so that migration sees a profile it hasn't handled. With the
  // "modesMigrated" mark left in place it would change nothing.
  for (const char* key : {"modesMigrated", "tidyWords", "writeIn", "customStylePrompt", "dictationStyle"}) {
    preferences.remove(key);
  }
  preferences.set("dictationStyle", style);
  // Empty text leaves the key absent instead of storing an empty value, so the caller can test a
  // custom style with no text behind it.
  if (!custom.empty()) preferences.set("customStylePrompt", custom);
  return owner;
}

// The formats folder is a parameter, so the checks can send the written files to a temporary
// folder.
void migrate(SettingsSelfTestOwner& owner, const std::filesystem::path& skills) {
  ModesMigration::run(owner.controller().preferences, skills, owner.controller().diag);
}

void runMigration(SettingsSelfTestContext& context, SettingsSelfTestOwner& aiOwner) {
  // Undoes the Prompt choice clicked in the mode checks, because this owner is used again for the
  // quick actions.
  aiOwner.controller().preferences.set("dictationStyle", "default");
  const auto folder = context.makeTemporaryFolder("tavrin-modes-selftest-");
  // The cases get subfolders of their own, so that a format file written by one can't change the
  // result of another.
  auto a = fresh(context, "clean", "");
  migrate(*a, folder / "a");
  ModeSettings& modesA = a->assembly().models().modes();
  // One old value becomes two: the saved style is "default" and the tidy switch is on.
  // requestStyle joins them again, so the request still says "clean".
  context.check("migration: clean becomes Default + Tidy my words",
                modesA.dictationStyle() == "default" && modesA.tidyWords() && modesA.requestStyle(false) == "clean");

  // One flag gathers the three old styles into a single verdict. "custom" is tried here without
  // any text, and must become Prompt all the same.
  bool allPrompt = true;
  for (const std::string style : {"story", "coding", "custom"}) {
    auto owner = fresh(context, style, "");
    migrate(*owner, folder / "b");
    ModeSettings& modes = owner->assembly().models().modes();
    allPrompt = allPrompt && modes.dictationStyle() == "prompt" && !modes.tidyWords();
  }
  context.check("migration: story, coding and custom become Prompt", allPrompt);

  // With custom text present, migration also writes a file. Its name follows from the title: "My
  // style" gives my-style.md. The text comes after the closing "---" line, with one line break at
  // the end.
  auto b = fresh(context, "custom", "write it as a short polite note");
  migrate(*b, folder / "c");
  const std::string file = readText(folder / "c" / "my-style.md");
  context.check("migration: old custom text saved as the My style format file",
                file.rfind("---\nid: my-style\nname: My style\nlabel: My style\n", 0) == 0 &&
                    Probes::has(file, "triggers: [my style]") && Probes::has(file, "output: spoken") &&
                    Probes::has(file, "lengths: short=60-120, normal=120-220, detailed=220-380") &&
                    endsWith(file, "---\nwrite it as a short polite note\n"));

  { std::ofstream keep(folder / "c" / "my-style.md", std::ios::binary | std::ios::trunc); keep << "keep"; }
  // The preferences go back to their state before migration, with different text, so the second
  // run has a reason to write. The file was filled and closed just above, and must still read
  // "keep".
  auto& preferencesB = b->controller().preferences;
  preferencesB.remove("modesMigrated");
  preferencesB.set("dictationStyle", "custom");
  preferencesB.set("customStylePrompt", "other text");
  migrate(*b, folder / "c");
  context.check("migration never overwrites an existing My style file",
                readText(folder / "c" / "my-style.md") == "keep");

  auto d = fresh(context, "default", "");
  migrate(*d, folder / "d");
  // An unmigrated "story" would become "prompt", as tested above. Its survival through the second
  // run shows that the first run left its mark.
  d->controller().preferences.set("dictationStyle", "story");
  migrate(*d, folder / "d");
  context.check("migration runs once", d->controller().preferences.stringForKey("dictationStyle") == "story");
}

bool hasKey(const platform::Json& request, const char* key) { return request.contains(key); }
// The type is tested before get, so a missing key or a value that isn't text gives false instead
// of an exception.
bool textIs(const platform::Json& request, const char* key, const std::string& value) {
  return request.contains(key) && request[key].is_string() && request[key].get<std::string>() == value;
}

// "/s" is a marker path. The checks look for it unchanged in skills_dir, which shows that the
// folder is passed straight through.
platform::Json modeRequest(const std::string& style, bool tidy, const std::string& writeIn, bool codeApp) {
  platform::Json request = platform::Json::object();
  ModeSettings::applyModeFields(request, style, tidy, writeIn, "/s", codeApp);
  return request;
}

// The request a take aimed at `bundleID` would send, and the style it goes with.
struct TargetRequest {
  platform::Json request;
  std::string style;
};

TargetRequest requestFor(SettingsSelfTestOwner& owner, const std::string& bundleID) {
  AppAssembly& assembly = owner.assembly();
  // The target has to be set before the facts are gathered, because the request's fields depend on
  // the app that the text will go to.
  assembly.delivery().prepare(platform::RunningApplication{0, bundleID, "", false}, TextDelivery::Practice::none);
  TargetRequest result;
  result.request = TranscriptionRequest::build(assembly.session().request().facts("selftest", "selftest.wav"));
  const auto& requestStyle = owner.controller().services.models.requestStyle;
  // Without a style callable the result is "default", the same answer a code app gets.
  result.style = requestStyle ? requestStyle(bundleID) : std::string("default");
  return result;
}

void targetChecks(SettingsSelfTestContext& context, SettingsSelfTestOwner& live,
                  const std::optional<platform::Json>& liveSkills) {
  // Built before the every-app switch is set, so its symbols must come from the app itself. The
  // Notes request is built after, so its symbols must come from the switch.
  const auto q1 = requestFor(live, "com.todesktop.230313mzl4w4u92");
  auto& preferences = live.controller().preferences;
  preferences.set("spokenSymbolsEverywhere", true);
  const auto q2 = requestFor(live, "com.apple.Notes");
  // Kept as an optional so that a request without the key can be compared without reading it.
  const auto q1Skills =
      q1.request.contains("skills_dir") ? std::optional<platform::Json>(q1.request["skills_dir"]) : std::nullopt;
  context.check("Prompt mode into Cursor: no style, symbols on, the pill shows no Prompt label; with the every-app "
                "switch, Notes keeps Prompt and gets symbols",
                !hasKey(q1.request, "style") && !hasKey(q1.request, "write_in") && SettingsSelfTestTake::isTrue(q1.request, "symbols") &&
                    q1Skills == liveSkills && q1.style == "default" && !StyleIndicatorText::label("default") &&
                    textIs(q2.request, "style", "prompt") && textIs(q2.request, "write_in", "Tamil") &&
                    SettingsSelfTestTake::isTrue(q2.request, "symbols") && q2.style == "prompt");
  preferences.remove("spokenSymbolsEverywhere");
  // Clears the target, as the line above clears the switch, so the owner isn't left aimed at
  // Notes.
  live.assembly().delivery().prepare(std::nullopt, TextDelivery::Practice::none);
}

void runRequestFields(SettingsSelfTestContext& context) {
  // Four mixes of style, tidy and language. Default ignores the language, so r1 has no write_in
  // though "Hindi" is passed. Prompt overrides tidy, so r3 says "prompt" and not "clean".
  const auto r1 = modeRequest("default", false, "Hindi", false);
  const auto r2 = modeRequest("default", true, "Hindi", false);
  const auto r3 = modeRequest("prompt", true, "", false);
  const auto r4 = modeRequest("prompt", false, "Hindi", false);
  bool common = true;
  for (const auto* request : {&r1, &r2, &r3, &r4}) {
    common = common && textIs(*request, "skills_dir", "/s") && !hasKey(*request, "style_prompt");
  }
  context.check("request: Default, Default + tidy, Prompt, Prompt + write_in; skills_dir always; no style_prompt",
                common && !hasKey(r1, "style") && !hasKey(r1, "write_in") && textIs(r2, "style", "clean") &&
                    !hasKey(r2, "write_in") && textIs(r3, "style", "prompt") && !hasKey(r3, "write_in") &&
                    textIs(r4, "style", "prompt") && textIs(r4, "write_in", "Hindi"));

  auto live = fresh(context, "prompt", "");
  // A language other than the "Hindi" used above, so it can only have come from the stored
  // preference.
  live->controller().preferences.set("writeIn", "Tamil");
  platform::Json request = platform::Json::object();
  live->assembly().models().addGemmaFields(request, false, false, false);
  context.check("the live request carries the mode fields",
                textIs(request, "style", "prompt") && textIs(request, "write_in", "Tamil") &&
                    request.contains("skills_dir") && request["skills_dir"].is_string() &&
                    request["skills_dir"].get<std::string>() ==
                        WritingFormats::skillsDirectory(live->controller().paths.applicationFolder()).string() &&
                    !hasKey(request, "style_prompt"));

  // Without the code-app flag the first would carry "prompt" and "Hindi", as r4 does, and the
  // second "clean", as r2 does. The flag must drop these fields and leave the folder.
  const auto c1 = modeRequest("prompt", false, "Hindi", true);
  const auto c2 = modeRequest("default", true, "", true);
  context.check("request: a code app gets no Prompt and no Tidy style; skills_dir as always",
                !hasKey(c1, "style") && !hasKey(c1, "write_in") && !hasKey(c2, "style") && !hasKey(c2, "write_in") &&
                    textIs(c1, "skills_dir", "/s") && textIs(c2, "skills_dir", "/s"));

  // Handed on so that a request aimed at a code app can be checked for the same folder as this
  // one.
  const auto skills = request.contains("skills_dir") ? std::optional<platform::Json>(request["skills_dir"]) : std::nullopt;
  targetChecks(context, *live, skills);
}

void runPunctuationAndFormats(SettingsSelfTestContext& context) {
  const auto& reasons = PasteConfirmation::punctuationOKReasons();
  context.check("gemma and symbols punctuation reasons need no Typed-without-punctuation notice",
                containsText(reasons, "gemma") && containsText(reasons, "symbols") &&
                    !containsText(reasons, "unavailable"));
  // "Thank-you note!" shows three slug rules at once: capitals become small, the space becomes a
  // hyphen and the exclamation mark goes.
  context.check("format file slug and front-matter",
                WritingFormats::slug("Thank-you note!") == "thank-you-note" &&
                    Probes::has(WritingFormats::formatFileText("Thank you", "thanks", "Be warm."),
                                "triggers: [thanks]"));
}

void runQuickActions(SettingsSelfTestContext& context, SettingsSelfTestOwner& owner, platform::View& c) {
  Dictation& controller = owner.controller();
  Strings actions;
  // The hook holds a reference to a local list, and the owner outlives this function, so the hook
  // has to be cleared before the function returns.
  controller.statusLine.quickActionHook = [&actions](const std::string& id) { actions.push_back(id); };
  QuickRow* correct = row(c, "correct");
  if (!correct) context.fail("missing control: correct");
  context.check("Correct last\u2026 is disabled while there is no last text",
                !correct->isEnabled() && correct->title() == "Correct last\u2026" &&
                    controller.take.lastTranscript().empty());
  // Clicks the disabled row on purpose. If it ran its action, the list below would have an extra
  // "correct" at the front.
  correct->performClick();

  controller.take.setLastTranscript("something typed");
  // The older pop-up was built with no last text and its row stays disabled, so a new one is built
  // to see the change.
  auto c2 = owner.assembly().quickControls().build();
  QuickRow* correct2 = row(*c2, "correct");
  if (!correct2) context.fail("missing control: correct");
  context.check("Correct last\u2026 is on once something was typed", correct2->isEnabled());

  QuickRow* settings = row(c, "settings");
  QuickRow* history = row(c, "history");
  if (!settings || !history) context.fail("missing control: settings or history");
  correct2->performClick();
  settings->performClick();
  history->performClick();
  context.check("Correct last\u2026, Settings\u2026 and History\u2026 in the pop-up run their actions (nothing when "
                "disabled)",
                actions == Strings{"correct", "settings", "history"});
  controller.statusLine.quickActionHook = nullptr;

  Dictation& main = context.controller();
  // The recording flag has to be set while the pop-up is built, and is cleared again before the
  // idle one. Buttons read from the first must include Stop, and the second must have none.
  main.setRecording(true);
  auto recording = context.assembly().quickControls().build();
  const Strings ids = buttonIDs(*recording);
  main.setRecording(false);
  auto idle = context.assembly().quickControls().build();
  context.check("while recording the pop-up carries Stop and Cancel, as the full menu does",
                containsText(ids, "stop") && containsText(ids, "cancel") && !button(*idle, "stop"));
}

// Order counts as well as content. A menu that isn't registered gives false, so the check fails
// instead of reading a null pointer.
bool menuActionsAre(const SettingsRegistry& registry, const std::string& id, const Strings& expected) {
  const auto* items = registry.menu(id);
  if (!items) return false;
  Strings actions;
  for (const auto& item : *items) actions.push_back(item.action);
  return actions == expected;
}

void runAdvancedChecks(SettingsSelfTestContext& context) {
  SettingsWindow& window = context.settingsWindow();
  const auto& items = window.tabs()->tabViewItems();
  // The tab is found by position, so at least six must exist before index 5 is read.
  if (items.size() <= 5 || !items[5]) context.fail("missing control: the Advanced tab");
  const auto texts = Probes::documentLabels(*items[5]);
  context.check("Advanced groups testing/help and developer tools",
                Probes::containsAll(texts, {"For testing and help", "For developers", "Export diagnostics",
                                            "Saved failed recordings", "Keep model loaded",
                                            "Calibration sample \u00B7 last raw transcript"}) &&
                    !containsText(texts, "Long dictation \u00B7 experimental"));

  const SettingsRegistry& registry = window.registry();
  context.check("recovery and calibration tools stay reachable",
                menuActionsAre(registry, "recoveryMenu",
                               {"manageFailedAudio", "showRecoveredAudio", "showEmergencyAudio"}) &&
                    menuActionsAre(registry, "calibrationMenu",
                                   {"armCalibration", "showCalibration", "trashCalibration", "reviewRaw"}));
}

void runModelPageChecks(SettingsSelfTestContext& context) {
  Dictation& controller = context.controller();
  AppAssembly& assembly = context.assembly();
  DictationModels& models = assembly.models();
  SettingsWindow& window = context.settingsWindow();
  const SettingsRegistry& registry = window.registry();

  // Stays on until the switch request further down, so both refusals are tested under the same
  // recording. The page, label and licence checks between them run with it on too.
  controller.setRecording(true);
  context.check("Change\u2026 is refused with a reason while recording, never silently",
                models.changeModelRefusal().has_value());

  const auto* page = Probes::page(*window.tabs(), "Model");
  if (!page) context.fail("missing control: the Model tab");
  const auto texts = Probes::documentLabels(*page);
  context.check("Model page has both model rows",
                containsText(texts, "Tavrin Lite") && containsText(texts, "Tavrin Pro"));
  context.check("exactly one model row shows In use", std::count(texts.begin(), texts.end(), "In use") == 1);

  // The editions are tried in turn and exactly one must have a button. A registered view of
  // another type adds an empty label, which isn't among the allowed ones, so it fails the check
  // instead of being passed over.
  Strings labels;
  for (const std::string edition : {"lite", "pro"}) {
    if (auto* view = registry.view(SettingsModelPage::rowButtonView(edition))) {
      if (auto* button = dynamic_cast<VantleButton*>(view)) labels.push_back(button->label());
      else labels.push_back("");
    }
  }
  // The offered download names the size the setup tool's manifests give.
  const EditionSizes sizes = EditionSizes::read(controller.paths.setupRepo());
  const Strings allowed = {"Use", "Download \u00B7 " + sizes.editionText("pro"),
                           "Download \u00B7 " + sizes.editionText("lite")};
  context.check("the other model offers Use or Download",
                labels.size() == 1 && std::find(allowed.begin(), allowed.end(), labels.front()) != allowed.end());

  context.check("no Change\u2026 button remains on the Model page",
                !registry.button("changeModel") && !containsText(texts, "Change\u2026"));

  ModelSwitch& modelSwitch = models.modelSwitch();
  const std::string installed = models.facts().installedEdition();
  // If "lite" is installed the other is "pro"; any other answer makes it "lite".
  const std::string other = installed == "lite" ? "pro" : "lite";
  auto accepted = [&modelSwitch](const std::string& edition) { return modelSwitch.licenceAccepted(edition); };
  // Asked before the acceptance is stored, then asked again after. The temporary key is removed at
  // the end, so the edition counts as not accepted once more.
  const bool neverAccepted = ModelChangeRefusal::switchNeedsLicence(other, installed, accepted);
  controller.preferences.set("licenceAccepted." + other, true);
  const bool storedReadsBack = modelSwitch.licenceAccepted(other);
  const bool acceptedNeedsNone = !ModelChangeRefusal::switchNeedsLicence(other, installed, accepted);
  controller.preferences.remove("licenceAccepted." + other);
  context.check("licence sheet only for a never-accepted edition",
                !ModelChangeRefusal::switchNeedsLicence(installed, installed, accepted) && neverAccepted &&
                    storedReadsBack && acceptedNeedsNone);

  // Asks for the edition that isn't current, so the request is a real change and the recording is
  // what must stop it. The message has to name that reason.
  modelSwitch.request(models.facts().isLite() ? "pro" : "lite");
  context.check("a switch while recording is refused with a reason and starts nothing",
                !modelSwitch.running() && Probes::has(modelSwitch.message(), "recording"));

  controller.setRecording(false);
  // Brings the controls into line with the controller before their states are read below.
  window.syncSettings();
  LimeSwitch* punctuation = registry.switchControl("punctuation");
  LimeSwitch* keepLoaded = registry.switchControl("keepLoaded");
  if (!punctuation || !keepLoaded) context.fail("missing control: punctuation or keepLoaded");
  const bool warm = controller.memoryPolicy() == MemoryPolicy::warm;
  context.check("switches mirror punctuation off and memory policy",
                punctuation->state() == platform::ControlState::off &&
                    (keepLoaded->state() == platform::ControlState::on) == warm);

  // Tries the ways to start work one after another: the shortcut, a model load, a switch,
  // calibration and permissions. The check then needs no worker, no active audio unit and no hot
  // key. The punctuation state was read above, before this click could change it.
  controller.take.setActivationSource("primary");
  controller.toggle();
  controller.perform("loadModelNow");
  punctuation->performClick();
  controller.perform("armCalibration");
  controller.permissions();
  context.check("preview action guards keep microphone model and permissions untouched",
                !assembly.engine().worker() && !assembly.capture().hasActiveUnits() &&
                    !assembly.shortcuts().hasBackupHotKey() && !assembly.shortcuts().hasPrimaryHotKey() &&
                    !controller.checks.calibrationArmed && !controller.lifecycle.terminating);

  platform::PopUpButton* modelPopup = registry.popup("model");
  if (!modelPopup) context.fail("missing control: model");
  bool legacyDisabled = true;
  // Starts at 1, so the first item is left out: with four items, 1, 2 and 3 must be disabled. A
  // menu with a single item passes.
  for (std::size_t i = 1; i < modelPopup->numberOfItems(); ++i) {
    legacyDisabled = legacyDisabled && !modelPopup->itemAt(i)->isEnabled();
  }
  context.check("legacy models visibly unavailable", legacyDisabled);
}

}  // namespace

void runQuickControlsChecks(SettingsSelfTestContext& context) {
  runControllerRows(context);
  // Declared before the views taken from it, so it is destroyed after them. It has to last until
  // the quick-action step, which uses its controller and its first pop-up.
  auto aiOwner = proWithAI(context);
  const OwnerViews views = runModeSwitch(context, *aiOwner);
  runMigration(context, *aiOwner);
  runRequestFields(context);
  runPunctuationAndFormats(context);
  runQuickActions(context, *aiOwner, *views.first);
  runAdvancedChecks(context);
  runModelPageChecks(context);
}

}  // namespace tavrin
