/*
 * Builds the parts that deal with models, languages, modes and add-ons, and joins them to each
 * other and to the controller through hooks. Changes to the installed model take a common path: a
 * refusal check, the change itself, reloadModel to unload the old model, and restartLater to start
 * a worker after a delay. When the unload is refused, the reason is kept until retryPendingReload
 * succeeds. The settings page works through the closures of settingsPort, and the closures given
 * to the parts capture this object.
 */
#include "models/dictation_models.h"

#include "models/gemma_config.h"
#include "models/language_menu.h"
#include "models/modes_migration.h"
#include "models/writing_formats.h"
#include "setup/setup_process_runner.h"
#include "setup_window/setup_window_texts.h"

namespace tavrin {

// The parameters have been moved from, so the other members and the body read context_ and hooks_
// instead.
DictationModels::DictationModels(Context context, Hooks hooks, std::shared_ptr<SetupProcessRunner> runner,
                                 std::shared_ptr<SetupProcessRunner> statusRunner)
    : context_(std::move(context)),
      hooks_(std::move(hooks)),
      facts_(context_.paths, context_.preferences, context_.arguments, hooks_.recordingLimitText),
      languages_(context_.paths, facts_),
      modes_(context_.preferences, [this] { return gemmaEndpoint().has_value(); }),
      packs_(context_.preferences),
      calibration_(context_.paths.data(), context_.preferences),
      server_(context_.log, context_.environment) {
  LiteLanguageDownload::Hooks download;
  // The refusal is worked out when it is asked for, not here, so it also takes in the switch and
  // the add-ons created further down.
  download.refusal = [this] { return changeModelRefusal(); };
  download.changed = [this] {
    if (hooks_.settingsChanged) hooks_.settingsChanged();
  };
  // The old model is unloaded before the restart is scheduled, so that the worker started later
  // loads the new set of languages.
  download.languageAdded = [this] {
    refreshLanguagePopup();
    reloadModel("language-added");
    restartLater(LiteLanguageDownload::restartDelaySeconds, true);
  };
  // Passes a copy of the runner because the AI add-on takes the original below. Both therefore
  // share one runner object.
  liteDownload_ = std::make_unique<LiteLanguageDownload>(context_.paths, facts_, languages_, context_.log,
                                                         context_.preview, runner, std::move(download));
  AIAddOn::Hooks ai;
  ai.refusal = [this] { return changeModelRefusal(); };
  ai.changed = [this] {
    if (hooks_.settingsChanged) hooks_.settingsChanged();
  };
  // The server is started before the worker's restart is scheduled. Here warmOnly is false, while
  // removal passes true and so leaves the start to the warm policy.
  ai.added = [this] {
    startManagedAI();
    reloadModel("ai-added");
    restartLater(AIAddOn::addedRestartSeconds, false);
    reopenSettings();
  };
  ai.removed = [this] {
    stopManagedAI();
    reloadModel("ai-removed");
    restartLater(AIAddOn::removedRestartSeconds, true);
    reopenSettings();
  };
  ai_ = std::make_unique<AIAddOn>(context_.paths, context_.log, context_.preview, std::move(runner),
                                  std::move(statusRunner), std::move(ai));
  switch_ = std::make_unique<ModelSwitch>(context_.paths, context_.preferences, context_.log, switchHooks());
  punctuation_ = std::make_unique<PunctuationAddOn>(context_.paths, context_.preferences, context_.log,
                                                    context_.preview, punctuationHooks());
}

namespace {

// Turns the setup window's problem into the title and message pair that the model switch and the
// punctuation add-on both expect.
std::pair<std::string, std::string> classifyProblem(const std::string& text) {
  const SetupInstallProblem problem = SetupWindowTexts::installProblem(text);
  return {problem.title, problem.message};
}

}  // namespace

// Hooks assigned directly are copies taken during construction, and an empty one stays empty for
// the add-on to deal with. The lambdas read this object's state at each call.
PunctuationAddOn::Hooks DictationModels::punctuationHooks() {
  PunctuationAddOn::Hooks hooks;
  hooks.canChangeSettings = hooks_.canChangeSettings;
  hooks.refusal = [this] { return changeModelRefusal(); };
  hooks.punctuationEnabled = [this] { return facts_.punctuationEnabled(); };
  hooks.installedEdition = [this] { return facts_.installedEdition(); };
  hooks.makeRunner = hooks_.makeRunner;
  hooks.classify = classifyProblem;
  hooks.restartWorker = hooks_.restartWorker;
  // Goes through reloadModel rather than the unload hook, so a reload refused during a take is
  // remembered and retried.
  hooks.reloadModel = [this](const std::string& reason) { reloadModel(reason); };
  hooks.restartLater = [this] { restartLater(PunctuationAddOn::restartDelaySeconds, true); };
  hooks.uiChanged = [this] { syncPunctuationUI(); };
  hooks.settingsChanged = [this] {
    if (hooks_.settingsChanged) hooks_.settingsChanged();
  };
  hooks.readyHint = hooks_.readyHint;
  hooks.showStatus = hooks_.showStatus;
  hooks.memoryGB = hooks_.memoryGB;
  return hooks;
}

void DictationModels::syncPunctuationUI() {
  if (!views_.punctuationViews) return;
  punctuation_->sync(views_.punctuationViews());
}

// Does nothing while there is no popup to fill. Without a currentLanguage hook the menu is filled
// with "auto" as the current choice.
void DictationModels::refreshLanguagePopup() {
  platform::PopUpButton* popup = views_.languagePopup ? views_.languagePopup() : nullptr;
  if (!popup) return;
  LanguageMenu::refill(*popup, languages_.choices(), hooks_.currentLanguage ? hooks_.currentLanguage() : "auto");
}

void DictationModels::cancelRunsAtQuit() {
  switch_->cancelAtQuit();
  punctuation_->cancelAtQuit();
}

void DictationModels::restoreSwitchAtQuit() { switch_->restoreAtQuit(); }

void DictationModels::restorePunctuationAtQuit() { punctuation_->restoreAtQuit(); }

ModelSwitch::Hooks DictationModels::switchHooks() {
  ModelSwitch::Hooks hooks;
  hooks.refusal = [this] { return changeModelRefusal(); };
  hooks.installedEdition = [this] { return facts_.installedEdition(); };
  // Without a ramGB hook the edition is judged with a memory size of 0.
  hooks.unavailableReason = [this](const std::string& edition) {
    return ModelChangeRefusal::editionUnavailableReason(edition, hooks_.ramGB ? hooks_.ramGB() : 0);
  };
  hooks.confirmLicence = [this](const std::string& edition) {
    return ModelSwitch::confirmLicence(edition, hooks_.showLicences);
  };
  hooks.punctuationEnabled = [this] { return facts_.punctuationEnabled(); };
  hooks.makeRunner = hooks_.makeRunner;
  hooks.classify = classifyProblem;
  hooks.reloadModel = [this](const std::string& reason) { reloadModel(reason); };
  hooks.restartLater = [this] { restartLater(LiteLanguageDownload::restartDelaySeconds, true); };
  hooks.changed = [this] {
    if (hooks_.settingsChanged) hooks_.settingsChanged();
  };
  hooks.readyHint = hooks_.readyHint;
  hooks.showStatus = hooks_.showStatus;
  hooks.reopenSettings = [this] { reopenSettings(); };
  return hooks;
}

void DictationModels::reopenSettings() {
  if (hooks_.reopenSettingsOnModelPage) hooks_.reopenSettingsOnModelPage();
}

// Schedules a worker start and returns at once. The hook is asked to start one only if none
// exists, so two overlapping restarts need not give two workers.
void DictationModels::restartLater(double seconds, bool warmOnly) {
  // The delayed start may come after the models (and the controller with them) are gone.
  std::weak_ptr<bool> alive = alive_;
  auto start = [this, alive, warmOnly] {
    const auto live = alive.lock();
    // Both tests count: the lock fails once the flag is freed, and the value is already false
    // while the destructor is still taking the members down.
    if (!live || !*live) return;
    if (hooks_.startWorkerIfNone) hooks_.startWorkerIfNone(warmOnly);
  };
  // Without a timer hook the delay is dropped and the start runs inside this call.
  if (hooks_.after) {
    hooks_.after(seconds, start);
  } else {
    start();
  }
}

// The body runs before any member is destroyed, so a delayed start that fires during the teardown
// already sees false.
DictationModels::~DictationModels() { *alive_ = false; }

// Gives the arming actions the same calibration_ that records the takes, so both see one saved
// sample. A second call replaces the first object, and the reference returned earlier is then no
// longer valid.
CalibrationArming& DictationModels::installCalibrationArming(CalibrationArming::Hooks hooks,
                                                             std::filesystem::path trashRoot) {
  const auto acceptanceSet = std::filesystem::path(context_.paths.root()) / "quality/acceptance-spec.json";
  arming_ = std::make_unique<CalibrationArming>(calibration_, acceptanceSet, std::move(trashRoot), context_.log,
                                                std::move(hooks));
  return *arming_;
}

void DictationModels::migrateModes() {
  ModesMigration::run(context_.preferences, WritingFormats::skillsDirectory(context_.paths.applicationFolder()), context_.log);
}

// This class keeps no copy of the endpoint. It asks with the engine document's path each time, so
// callers can use it right after the add-on was installed or removed.
std::optional<std::string> DictationModels::gemmaEndpoint() const {
  return GemmaConfig::endpoint(context_.paths.engineConfig());
}

// A preview starts no server, whatever the engine document says.
void DictationModels::startManagedAI() {
  if (context_.preview) return;
  server_.start(GemmaConfig::managed(context_.paths.engineConfig()));
}

void DictationModels::stopManagedAI() { server_.stop(); }

void DictationModels::stopManagedAIAtQuit() { server_.stopAndWait(); }

std::string DictationModels::skillsDirectory() const {
  return WritingFormats::ensureSkillsDirectory(context_.paths.applicationFolder());
}

// Collects what a request tells the language model about words, style and output. The skills
// folder may be created on the way, so outside a preview this const method can still write to
// disk.
ModelFieldInputs DictationModels::modelFieldInputs(bool calibrationActive, bool codeApp, bool clarify) const {
  ModelFieldInputs inputs;
  inputs.configured = gemmaEndpoint().has_value();
  inputs.calibrationActive = calibrationActive;
  // Without an endpoint, or during a calibration take, the other inputs keep their defaults.
  // Calibration is thus not shaped by the user's style, word packs or names, and no folder is
  // made.
  if (!inputs.configured || calibrationActive) return inputs;
  inputs.wordPacks = packs_.enabled();
  if (hooks_.vocabularyNames) inputs.names = hooks_.vocabularyNames();
  inputs.style = modes_.dictationStyle();
  inputs.tidy = modes_.tidyWords();
  inputs.writeIn = modes_.writeIn();
  // A preview builds requests without making the folder in the user's home.
  inputs.skillsDir = context_.preview ? WritingFormats::skillsDirectory(context_.paths.applicationFolder()).string()
                                      : skillsDirectory();
  inputs.codeApp = codeApp;
  inputs.clarify = clarify;
  return inputs;
}

void DictationModels::addGemmaFields(platform::Json& request, bool calibrationActive, bool codeApp,
                                     bool clarify) const {
  ModeSettings::addGemmaFields(request, modelFieldInputs(calibrationActive, codeApp, clarify));
}

CalibrationFacts DictationModels::calibrationFacts(const std::string& label, const std::string& reference,
                                                   std::int64_t seconds) const {
  CalibrationFacts facts;
  facts.label = label;
  facts.reference = reference;
  facts.asrProfile = facts_.asrProfile();
  facts.punctuationEnabled = facts_.punctuationEnabled();
  facts.captureSeconds = seconds;
  return facts;
}

// Tries to unload the model now and keeps the reason if that is refused. One reason is held at a
// time: "ai-added" followed by "language-added", both refused, leaves "language-added". One
// successful unload settles both.
void DictationModels::reloadModel(const std::string& reason) {
  // A missing performUnload hook counts as a finished unload, so nothing stays pending.
  if (!hooks_.performUnload || hooks_.performUnload(reason)) {
    pendingReload_.reset();
    return;
  }
  // The take in progress keeps the old model; it is unloaded when the take ends.
  pendingReload_ = reason;
  context_.log.log(DiagnosticLevel::info, "model", "reload-pending", {{"reason", DiagnosticValue::s(reason)}});
}

void DictationModels::retryPendingReload() {
  if (!pendingReload_) return;
  // Copied first, because reloadModel resets or overwrites pendingReload_ and should not be given
  // a reference into it.
  const std::string reason = *pendingReload_;
  reloadModel(reason);
  // Still set means the unload was refused again, so the old model stays in use and no start is
  // scheduled.
  if (pendingReload_) return;
  // The restart scheduled with the first request may have run out while the old worker was still
  // there, so a new one is needed after the late unload.
  restartLater(LiteLanguageDownload::restartDelaySeconds, true);
}

// Starts from the take state the controller reports and adds what runs here, then lets
// ModelChangeRefusal choose the answer. The switch, the downloads and the add-ons all ask this one
// method, which is how one running change can hold back the others.
std::optional<std::string> DictationModels::changeModelRefusal() const {
  ModelChangeState state = hooks_.takeState ? hooks_.takeState() : ModelChangeState{};
  // The null checks cover a call made while the constructor is still creating these members.
  // liteDownload_ is created first and is used without one.
  state.switchRunning = switch_ && switch_->running();
  state.punctuationRunning =
      (punctuation_ && punctuation_->running()) || (hooks_.punctuationRunning && hooks_.punctuationRunning());
  // Joined with the reported value, so a download known only to the controller still counts. The
  // switch and preview values are replaced outright.
  state.downloading = state.downloading || liteDownload_->downloading().has_value() || (ai_ && ai_->downloading());
  state.preview = context_.preview;
  return ModelChangeRefusal::refusal(state);
}

void DictationModels::logChange(const std::string& key, const DiagnosticValue& value) {
  context_.log.log(DiagnosticLevel::info, "settings", "change", {{"key", DiagnosticValue::s(key)}, {"value", value}});
}

// Answers false both when settings are locked and when modes_ does not take the value. In either
// case nothing is logged and no status is shown.
bool DictationModels::setStyle(const std::string& mode) {
  if (!canChangeSettings()) return false;
  if (!modes_.setStyle(platform::Json(mode))) return false;
  logChange("dictationStyle", DiagnosticValue::s(mode));
  if (hooks_.showStatus) {
    hooks_.showStatus("Mode: " + modes_.styleName(), hooks_.readyHint ? hooks_.readyHint() : "", StatusTone::ready,
                      std::nullopt);
  }
  return true;
}

void DictationModels::toggleTidyWords() {
  if (!canChangeSettings()) return;
  modes_.toggleTidyWords();
  // Read back after the toggle, so the log holds the new value.
  logChange("tidyWords", DiagnosticValue::b(modes_.tidyWords()));
  if (hooks_.settingsChanged) hooks_.settingsChanged();
}

void DictationModels::setWriteIn(const std::string& id) {
  if (!canChangeSettings()) return;
  if (!modes_.setWriteIn(id)) return;
  // An empty id is logged as "same", so the entry never has an empty value.
  logChange("writeIn", DiagnosticValue::s(id.empty() ? "same" : id));
}

void DictationModels::toggleWordPack(const std::string& id) {
  if (!canChangeSettings()) return;
  if (!packs_.toggle(id)) return;
  // A true answer from toggle doesn't say which way the pack went, so the new list is searched. If
  // it holds "a" and "b" after toggling "b", "on" is logged as true.
  const auto on = packs_.enabled();
  context_.log.log(DiagnosticLevel::info, "settings", "change",
                   {{"key", DiagnosticValue::s("wordPack")},
                    {"pack", DiagnosticValue::s(id)},
                    {"on", DiagnosticValue::b(std::find(on.begin(), on.end(), id) != on.end())}});
}

// Hands the settings page closures that read the current state on each call, so the page can keep
// the port without refreshing it. Each one captures this object, so the port must not be called
// after the models are gone.
DictationModels::SettingsPort DictationModels::settingsPort() {
  SettingsPort port;
  port.languageChoices = [this] { return languages_.choices(); };
  port.liteCatalog = [this] { return languages_.liteCatalog(); };
  port.liteInstalled = [this] { return languages_.liteInstalled(); };
  port.languageDownloading = [this] { return liteDownload_->downloading(); };
  port.downloadLiteLanguage = [this](const std::string& code) { liteDownload_->start(code); };
  port.liteNote = [this] { return liteDownload_->note(); };
  port.dictationStyle = [this] { return modes_.dictationStyle(); };
  // The answer of setStyle is dropped here. The page learns of a refused change by reading
  // dictationStyle again.
  port.setStyle = [this](const std::string& mode) { setStyle(mode); };
  port.tidyWords = [this] { return modes_.tidyWords(); };
  port.toggleTidyWords = [this] { toggleTidyWords(); };
  port.writeIn = [this] { return modes_.writeIn(); };
  port.setWriteIn = [this](const std::string& id) { setWriteIn(id); };
  port.enabledWordPacks = [this] { return packs_.enabled(); };
  port.toggleWordPack = [this](const std::string& id) { toggleWordPack(id); };
  port.aiConfigured = [this] { return gemmaEndpoint().has_value(); };
  port.installedEdition = [this] { return facts_.installedEdition(); };
  port.asrName = [this] { return facts_.asrName(); };
  port.changeModelRefusal = [this] { return changeModelRefusal(); };
  port.editionFilesOnDisk = [this](const std::string& edition) {
    return ModelChangeRefusal::editionFilesOnDisk(edition, context_.paths.setupRepo(), context_.paths.setupData());
  };
  port.requestModelSwitch = [this](const std::string& edition) { switch_->request(edition); };
  port.cancelModelSwitch = [this] { switch_->cancel(); };
  port.retryModelSwitch = [this] { switch_->retry(); };
  port.switchMessage = [this] { return switch_->message(); };
  port.switchRunning = [this] { return switch_->running(); };
  port.switchFailed = [this] { return switch_->failed(); };
  port.switchCancelling = [this] { return switch_->cancelling(); };
  port.switchPercent = [this] { return switch_->percent(); };
  port.refreshAIStatus = [this] { ai_->refreshStatus(); };
  port.downloadAI = [this] { ai_->download(); };
  port.turnOffAI = [this] { ai_->turnOff(); };
  port.aiNote = [this] { return ai_->note(); };
  port.aiButtonTitle = [this] { return ai_->buttonTitle(); };
  // "Running" is the add-on's downloading flag, the same one changeModelRefusal looks at.
  port.aiRunning = [this] { return ai_->downloading(); };
  port.aiProgress = [this] { return ai_->progress(); };
  // No lock is tested here, unlike in the mode setters above. The add-on was given
  // canChangeSettings and the refusal as hooks of its own.
  port.togglePunctuation = [this] { punctuation_->toggle(); };
  port.punctuationEnabled = [this] { return facts_.punctuationEnabled(); };
  port.punctuationInstalling = [this] { return punctuation_->running(); };
  port.syncPunctuationUI = [this] { syncPunctuationUI(); };
  port.punctuationNote = [this] { return punctuation_->noteText(); };
  port.punctuationFailed = [this] { return punctuation_->failed(); };
  port.punctuationProgress = [this] { return punctuation_->progress(); };
  port.refreshLanguagePopup = [this] { refreshLanguagePopup(); };
  return port;
}

}  // namespace tavrin
