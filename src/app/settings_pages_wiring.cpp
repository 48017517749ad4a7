/*
 * Builds the word store, its editor, the correction outcomes and the pages, each taking a
 * reference to what was made before it, and gives the pages a set of callbacks onto the controller
 * and the models. Those callbacks mostly read on demand, so a page sees the state of the moment it
 * asks. In the other direction, syncModelPage() pulls the models' state through the port and
 * writes it into views found by name in the window's registry. Work that needs the window waits
 * for attach(): until then window_ is null and those steps are skipped.
 */
#include "app/settings_pages_wiring.h"

#include "app/app_assembly.h"
#include "controller/dictation.h"
#include "models/model_change_refusal.h"
#include "models/writing_formats.h"
#include "platform/desktop/pasteboard.h"
#include "platform/desktop/workspace.h"
#include "platform/machine_facts.h"
#include "platform/ui/progress_indicator.h"
#include "setup/edition_sizes.h"
#include "text/correction_store.h"
#include "ui_kit/theme.h"
#include "text/text_rule_settings.h"

namespace tavrin {
namespace {

// Converts to a floating-point count of seconds, so fractions of a second survive.
double secondsSince1970(platform::WallTime at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

// A null view, or one that is not a text field, fails the cast and is skipped, so callers can pass
// a registry lookup straight in. The comparison avoids writing a text the field already shows.
void setText(platform::View* view, const std::string& text) {
  auto* field = dynamic_cast<platform::TextField*>(view);
  if (field && field->stringValue() != text) field->setStringValue(text);
}

// No percent means the length is unknown and the bar turns indeterminate; its old value is left
// alone. With visible true and percent 40 it is shown, determinate, at 40. The animation follows
// visibility, so a hidden bar does not keep running.
void showBar(platform::View* view, bool visible, std::optional<double> percent) {
  auto* bar = dynamic_cast<platform::ProgressIndicator*>(view);
  if (!bar) return;
  bar->setHidden(!visible);
  bar->setIndeterminate(!percent.has_value());
  if (percent) bar->setDoubleValue(*percent);
  if (visible) {
    bar->startAnimation();
  } else {
    bar->stopAnimation();
  }
}

std::vector<LiteLanguage> liteLanguages(const std::vector<LiteCatalogEntry>& catalog) {
  std::vector<LiteLanguage> languages;
  for (const auto& entry : catalog) languages.push_back({entry.code, entry.name, entry.megabytes});
  return languages;
}

}  // namespace

// port_ is the object's own copy of the models' port. The lambdas below that capture `this` go
// through pages_, which stays null until almost the end of this constructor, so none of them may
// be called before that.
SettingsPagesWiring::SettingsPagesWiring(Dictation& controller, AppAssembly& assembly)
    : controller_(controller), assembly_(assembly), port_(assembly.models().settingsPort()) {
  // A preview keeps its words in memory: the user's file is neither read nor written.
  store_ = std::make_unique<VocabularyStore>(replacementURL(controller.paths.data()), controller.diag,
                                             controller.isPreview() ? &previewVocabulary_ : nullptr);
  editor_ = std::make_unique<VocabularyEditor>(*store_, controller.preferences, controller.diag);

  CorrectionOutcomes::Hooks outcomes;
  outcomes.correctionsURL = [&controller] { return controller.correctionsURL(); };
  // The controller's share board: the general one, or a self-test's own; a
  // preview without one copies nothing.
  outcomes.copyText = [&controller](const std::string& text) {
    // The board is asked for at each copy. A null board gives false, which tells the caller that
    // nothing was copied; otherwise the old contents are cleared before the text is set.
    auto* board = controller.sharePasteboard();
    if (!board) return false;
    board->clearContents();
    return board->setString(text, platform::kPasteboardTypeString);
  };
  outcomes.setLastTranscript = [&controller](const std::string& text) { controller.take.setLastTranscript(text); };
  outcomes.correctionsChanged = [this] { pages_->corrections().rebuildCorrections(); };
  outcomes.now = [&controller] { return secondsSince1970(controller.clock().wallNow()); };
  outcomes_ = std::make_unique<CorrectionOutcomes>(controller.diag, std::move(outcomes));

  pages_ = std::make_unique<SettingsSlotPages>(*editor_, *outcomes_, controller.diag, pageHooks());
  // This slot belongs to the controller but captures `this`, so the destructor has to empty it.
  controller.services.windows.correctionsUsed = [this] { pages_->corrections().rebuildCorrections(); };
}

// The controller must still be alive here, because its slot is cleared through the stored
// reference.
SettingsPagesWiring::~SettingsPagesWiring() { controller_.services.windows.correctionsUsed = nullptr; }

// Lambdas hold the controller and the models by reference, so both must outlive the pages. Port
// functions are copied into the hooks as they are.
SettingsSlotPages::Hooks SettingsPagesWiring::pageHooks() {
  Dictation& controller = controller_;
  DictationModels& models = assembly_.models();
  const auto& port = port_;
  SettingsSlotPages::Hooks hooks;
  hooks.correctionsURL = [&controller] { return controller.correctionsURL(); };

  auto ensureSkills = [&models] { return std::filesystem::path(models.skillsDirectory()); };
  hooks.modes.setStyle = port.setStyle;
  hooks.modes.builtInFormatLabels = [&controller] {
    return WritingFormats::builtInFormatLabels(
        WritingFormats::builtInFolders(controller.paths.setupRepo(), controller.paths.root()));
  };
  hooks.modes.userFormats = [&controller] {
    return WritingFormats::userFormats(WritingFormats::skillsDirectory(controller.paths.applicationFolder()));
  };
  hooks.modes.ensureSkillsDirectory = ensureSkills;
  hooks.modes.openFolder = [](const std::filesystem::path& folder) {
    platform::Workspace::shared().openURL(platform::Workspace::fileURL(folder));
  };

  hooks.formats.ensureSkillsDirectory = ensureSkills;
  hooks.formats.slug = [](std::string_view name) { return WritingFormats::slug(std::string(name)); };
  hooks.formats.formatFileText = [](const std::string& name, const std::string& trigger,
                                    const std::string& instructions) {
    return WritingFormats::formatFileText(name, trigger, instructions);
  };
  hooks.addFormat.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  // Gives null until attach() has run, so the user of this hook has to cope with having no window.
  hooks.addFormat.settingsWindow = [this]() -> platform::Window* {
    return window_ ? window_->window() : nullptr;
  };

  auto isLite = [&models] { return models.facts().isLite(); };
  hooks.model.isLite = isLite;
  hooks.model.gemmaEndpoint = [&models] { return models.gemmaEndpoint(); };
  const platform::MachineFacts machine = controller.machine();
  // Adding 0.5 before the cut to int rounds to the nearest whole gigabyte: 15.6 becomes 16, while
  // 15.4 becomes 15. A plain cast would turn 15.6 into 15 and could refuse an edition that needs
  // 16.
  hooks.model.editionUnavailableReason = [machine](const std::string& edition) {
    return ModelChangeRefusal::editionUnavailableReason(edition, static_cast<int>(machine.memoryGB() + 0.5));
  };
  hooks.model.memoryGB = [machine] { return machine.memoryGB(); };
  hooks.model.editionFilesOnDisk = port.editionFilesOnDisk;
  hooks.model.downloadSize = [&controller](const std::string& edition) {
    return EditionSizes::read(controller.paths.setupRepo()).editionText(edition);
  };
  // Nothing is returned while the models hold no AI information, which keeps "not known yet" apart
  // from "not installed".
  hooks.model.aiInfo = [&models]() -> std::optional<SettingsModelPage::AIStatus> {
    const auto& info = models.ai().info();
    if (!info) return std::nullopt;
    return SettingsModelPage::AIStatus{info->installed, info->modelPresent, info->supported};
  };
  hooks.model.switchModel = port.requestModelSwitch;
  hooks.model.cancelModelSwitch = port.cancelModelSwitch;
  hooks.model.retryModelSwitch = port.retryModelSwitch;
  hooks.model.syncModelSwitchUI = [this] { syncModelPage(); };
  hooks.model.turnOffAI = port.turnOffAI;
  hooks.model.downloadAI = port.downloadAI;
  hooks.model.refreshAIStatus = port.refreshAIStatus;
  hooks.model.downloadLiteLanguage = port.downloadLiteLanguage;

  hooks.languages.isLite = isLite;
  // The lambda keeps its own copy of the port's catalogue function and calls it each time, so the
  // list is converted afresh at every request.
  hooks.languages.liteCatalog = [catalog = port.liteCatalog] { return liteLanguages(catalog()); };
  hooks.languages.liteInstalled = port.liteInstalled;
  hooks.languages.languageDownloading = port.languageDownloading;
  return hooks;
}

// The pointer is stored before the step is registered, so the step finds a window whenever it
// runs.
void SettingsPagesWiring::attach(SettingsWindow& window) {
  window_ = &window;
  window.registry().setSyncStep(SettingsSyncStep::modelRows, "modelPage", [this] { syncModelPage(); });
}

bool SettingsPagesWiring::mayChange() const { return controller_.canChangeSettings(); }

void SettingsPagesWiring::toggleTextRules() {
  if (!mayChange()) return;
  TextRuleSettings rules(controller_.preferences, controller_.diag);
  const auto toggled = rules.toggleTextRules(*store_, controller_.isPreview());
  // On a refusal the Vocabulary page is selected first, so its note appears on the page the person
  // is looking at.
  if (toggled.refusal && window_) {
    window_->selectPage(SettingsVocabularyPage::title);
    pages_->vocabulary().showSwitchRefusal();
  }
  // Runs after a refusal as well, so the switch goes back to showing the stored setting.
  if (window_) window_->syncSettings();
}

void SettingsPagesWiring::toggleSpokenSymbolsEverywhere() {
  if (!mayChange()) return;
  TextRuleSettings(controller_.preferences, controller_.diag).toggle(TextRuleSettings::spokenSymbolsKey);
  if (window_) window_->syncSettings();
}

void SettingsPagesWiring::syncModelPage() {
  if (!window_) return;
  const auto& port = port_;
  auto& registry = window_->registry();
  // Both flags and the message are read once, so the label, bar and buttons below agree with each
  // other within one refresh.
  const bool running = port.switchRunning();
  const bool failed = port.switchFailed();
  const std::string message = port.switchMessage();
  if (auto* label = dynamic_cast<platform::TextField*>(registry.view(SettingsModelPage::switchLabelView))) {
    setText(label, message);
    label->setHidden(message.empty());
    label->setTextColor(failed ? SettingsTheme::error() : SettingsTheme::secondary());
  }
  // The percent is asked for only during a switch; otherwise the bar is hidden.
  showBar(registry.view(SettingsModelPage::switchBarView), running, running ? port.switchPercent() : std::nullopt);
  if (auto* cancel = dynamic_cast<platform::Control*>(registry.view(SettingsModelPage::switchCancelView))) {
    cancel->setHidden(!running);
    // Once cancelling has begun the button stays visible but disabled, so a second press cannot
    // ask again.
    cancel->setEnabled(running && !port.switchCancelling());
  }
  // A new attempt hides Retry even if the failed flag is still set. The row stays up for either
  // state and goes away only when there is neither.
  if (auto* retry = registry.view(SettingsModelPage::switchRetryView)) retry->setHidden(!failed || running);
  if (auto* row = registry.view(SettingsModelPage::switchButtonRowView)) row->setHidden(!running && !failed);
  for (const char* edition : {"lite", "pro"}) {
    auto* button = dynamic_cast<platform::Control*>(registry.view(SettingsModelPage::rowButtonView(edition)));
    if (button) button->setEnabled(!running && mayChange());
  }

  setText(registry.view(SettingsModelPage::aiNoteView), port.aiNote());
  const auto progress = port.aiProgress();
  showBar(registry.view(SettingsModelPage::aiBarView), progress.visible, progress.percent);
  // This port function may be empty, which counts as not running. The others called in this method
  // are not tested, so the port has to supply them.
  const bool aiRunning = port.aiRunning && port.aiRunning();
  if (auto* add = registry.button("addAI")) {
    // The install button only ever offers the install; "Turn off" belongs to its own button.
    const auto title = port.aiButtonTitle();
    if (!title.empty() && title != "Turn off" && add->label() != title) add->setLabel(title);
  }
  if (auto* off = registry.button("removeAI")) off->setEnabled(!aiRunning && mayChange());

  if (!assembly_.models().facts().isLite()) return;
  setText(registry.view(SettingsModelPage::modelNoteView), port.liteNote());
  // The list is rebuilt only when a download starts or ends, not on every refresh.
  std::string languages = port.languageDownloading().value_or("") + "|";
  // Builds a key for what the list shows. With "de" downloading and "en" and "fr" installed it is
  // "de|en,fr,"; with no download and only "de" installed it is "|de,". The bar keeps a
  // downloading code apart from an installed one.
  for (const auto& code : port.liteInstalled()) languages += code + ",";
  auto* list = pages_->languages().list();
  // The list's address is compared too, because a newly built list needs filling even when the
  // packs are unchanged. The key holds at least "|", so it differs from the empty starting state
  // and the first pass always rebuilds.
  if (list == languageList_ && languages == languageState_) return;
  // Both values are stored before the rebuild, so a refresh set off by the rebuild itself, with
  // the same list and packs, stops at the comparison above.
  languageList_ = list;
  languageState_ = languages;
  pages_->languages().rebuildModelLanguages();
}

}  // namespace tavrin
