/*
 * Builds the models subsystem and connects it with the controller in both directions: one set of
 * lambdas lets the models ask about takes, settings and the worker, another lets the controller
 * ask the models. makeModels comes first, since the other functions take the models by reference.
 * wireModels wraps the setup cancelling and the heartbeat that are already in place, so those must
 * be set before it runs, and a second run would wrap them twice. The lambdas hold references, so
 * the controller, the worker, the models and the assembly must outlive them.
 */
#include "app/models_wiring.h"

#include <cmath>

#include "capture/microphone_test.h"
#include "app/app_assembly.h"
#include "controller/status_presenter.h"
#include "models/language_menu.h"
#include "platform/ui/progress_indicator.h"
#include "platform/desktop/trash.h"
#include "platform/environment.h"
#include "platform/machine_facts.h"
#include "platform/run_loop.h"
#include "setup/setup_process.h"
#include "text/text_rules.h"
#include "text/vocabulary_store.h"

namespace tavrin {

namespace {

DictationModels::Hooks modelHooks(Dictation& controller, EngineWorker& engine, MicrophoneTest& microphoneTest) {
  DictationModels::Hooks hooks;
  hooks.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  hooks.recordingLimitText = [&controller] {
    // The slot is looked up on each call, so a limit supplied after this wiring is still found.
    // While the slot is empty the words are made for 30 seconds.
    const auto& limit = controller.services.capture.recordingLimitSeconds;
    return EngineFacts::limitWords(limit ? limit() : 30);
  };
  hooks.takeState = [&controller, &engine, &microphoneTest] {
    ModelChangeState state;
    state.recording = controller.recording();
    // Wider than its name: a worker that is shutting down or has a start pending counts as
    // transcribing too, so a model change is held off during those stretches as well.
    state.transcribing = controller.child() || engine.shuttingDown() || engine.pendingStart();
    state.microphoneTest = microphoneTest.active();
    return state;
  };
  hooks.vocabularyNames = [&controller] {
    // A new store is built for each call, so nothing is carried over from an earlier one.
    const VocabularyStore vocabulary(replacementURL(controller.paths.data()), controller.diag);
    return vocabulary.names(controller.preferences.boolForKey("textRulesEnabled"));
  };
  hooks.performUnload = [&controller, &engine](const std::string& reason) {
    // True means that no worker stands in the way: there was none, or it has been told to unload.
    // This test comes first, so the answer is true without a worker even while settings are
    // locked.
    if (!engine.worker()) return true;
    // False means refused with nothing changed. The controller and the engine each have their own
    // reason to block, and either one is enough.
    if (!controller.canChangeSettings() || engine.blocksSettings()) return false;
    engine.performUnload(reason);
    return true;
  };
  hooks.startWorkerIfNone = [&controller, &engine](bool warmOnly) {
    if (engine.worker()) return;
    // With warmOnly set, the worker starts under the warm memory policy alone; otherwise it starts
    // under whichever policy is chosen. A worker that already exists is left as it is in both
    // cases.
    if (warmOnly && controller.memoryPolicy() != MemoryPolicy::warm) return;
    engine.startWorker();
  };
  hooks.after = [](double seconds, std::function<void()> work) {
    platform::RunLoop::main().asyncAfter(seconds, std::move(work));
  };
  hooks.settingsChanged = [&controller] { controller.refresh(); };
  hooks.reopenSettingsOnModelPage = [&controller] {
    if (controller.services.windows.reopenSettingsOn) controller.services.windows.reopenSettingsOn("Model");
  };
  hooks.showStatus = [&controller](const std::string& headline, const std::string& hint, StatusTone tone,
                                   const std::optional<std::string>& action) {
    controller.refresh(headline, hint, tone, action);
  };
  // Put together on each call, so the hint follows a changed shortcut.
  hooks.readyHint = [&controller] { return controller.primaryShortcut().tapPhrase() + " to dictate"; };
  // Copied into both lambdas below, so they don't depend on the controller's own object.
  const platform::MachineFacts machine = controller.machine();
  // Rounds to the nearest whole number, so 15.6 gives 16 and 7.4 gives 7; memoryGB keeps the
  // fraction for callers that compare exactly.
  hooks.ramGB = [machine] { return static_cast<int>(std::lround(machine.memoryGB())); };
  hooks.memoryGB = [machine] { return machine.memoryGB(); };
  hooks.makeRunner = []() -> std::shared_ptr<SetupProcessRunner> { return std::make_shared<SetupProcess>(); };
  // No completion is passed, so the start is requested as soon as the shutdown call returns. The
  // order matters: the old worker has to be told to go before a new one is asked for.
  hooks.restartWorker = [&engine] {
    engine.shutdownWorker();
    engine.startWorker();
  };
  hooks.currentLanguage = [&controller] { return controller.language(); };
  hooks.showLicences = [&controller] { controller.perform("showAboutLicenses"); };
  return hooks;
}

}  // namespace

// The two setup processes are separate objects, so a run in one doesn't occupy the other. The
// process environment is read here once and handed over with the context.
std::unique_ptr<DictationModels> makeModels(Dictation& controller, EngineWorker& engine,
                                            MicrophoneTest& microphoneTest) {
  DictationModels::Context context{controller.paths,  controller.preferences, controller.diag,
                                   controller.arguments(), controller.isPreview(), platform::processEnvironment()};
  return std::make_unique<DictationModels>(std::move(context), modelHooks(controller, engine, microphoneTest),
                                           std::make_shared<SetupProcess>(), std::make_shared<SetupProcess>());
}

void wireModels(Dictation& controller, DictationModels& models, EngineWorker& engine) {
  auto& services = controller.services.models;
  services.languageChoices = [&models] {
    std::vector<std::pair<std::string, std::string>> pairs;
    // The code goes first and the name second, and callers rely on that order because the pair
    // doesn't name its halves.
    for (const auto& choice : models.languages().choices()) pairs.emplace_back(choice.code, choice.name);
    return pairs;
  };
  services.languageName = [&models, &controller] { return models.languages().name(controller.language()); };
  services.gemmaEndpoint = [&models] { return models.gemmaEndpoint(); };
  services.dictationStyle = [&models] { return models.modes().dictationStyle(); };
  services.setStyle = [&models](const std::string& mode) { models.setStyle(mode); };
  services.migrateModes = [&models] { models.migrateModes(); };
  services.asrProfile = [&models] { return models.facts().asrProfile(); };
  services.editionName = [&models] { return models.facts().editionName(); };
  services.punctuationEnabled = [&models] { return models.facts().punctuationEnabled(); };
  services.startManagedAI = [&models] { models.startManagedAI(); };
  services.addModelFields = [&models](platform::Json& request, bool codeApp, bool clarify) {
    models.addGemmaFields(request, false, codeApp, clarify);
  };
  services.requestStyle = [&models](const std::optional<std::string>& target) {
    // The target is reduced to whether it is a code app, so two targets of the same kind get the
    // same style.
    return models.modes().requestStyle(isCodeApp(target));
  };
  services.downloadRunning = [&models] {
    // One of the three is enough: a managed AI download, a lite download or a running model
    // switch.
    return models.ai().downloading() || models.liteDownload().downloading().has_value() ||
           models.modelSwitch().running();
  };
  controller.services.termination.stopManagedAI = [&models] { models.stopManagedAIAtQuit(); };
  // Quitting: the tool of a switch or add-on is stopped with the other setup runs, and their
  // documents go back only after the bounded wait for those runs.
  auto& termination = controller.services.termination;
  // The capture copies the earlier hook before the assignment replaces it; calling
  // termination.cancelSetup from inside would make the lambda call itself. The earlier hook may be
  // empty, hence the test, and otherwise it runs first.
  termination.cancelSetup = [cancelSetup = termination.cancelSetup, &models] {
    if (cancelSetup) cancelSetup();
    models.cancelRunsAtQuit();
  };
  termination.restoreSwitch = [&models] { models.restoreSwitchAtQuit(); };
  termination.restorePunctuation = [&models] { models.restorePunctuationAtQuit(); };
  // The quick controls' Language row pops the menu up under itself; the menu lives until the next one.
  // A language chosen there closes the controls, as any other choice in them does.
  auto shown = std::make_shared<platform::MenuPtr>();
  // The menu is given a plain pointer to these handlers, so the shared pointer captured in
  // showLanguageMenu is what keeps them alive after this function returns.
  auto chosen = std::make_shared<platform::ActionHandlers>();
  chosen->on("setLanguage", [&controller](platform::UIObject* sender) {
    // The choice is passed on before the controls close, while the sender is still in place.
    controller.presenter().target().performAction("setLanguage", sender);
    if (controller.services.windows.closeQuickControls) controller.services.windows.closeQuickControls();
  });
  services.showLanguageMenu = [&controller, &models, shown, chosen](platform::View* sender) {
    // The menu is placed relative to the sender, so without one there is nowhere to open it.
    if (sender == nullptr) return;
    *shown = LanguageMenu::make(models.languages().choices(), controller.language(), controller.canChangeSettings(),
                                chosen.get());
    (*shown)->popUp(platform::Point{0, -4}, *sender);
  };
  // A reload that waited for a take runs on the heartbeat after it.
  auto heartbeat = controller.services.engine.heartbeat;
  // The earlier heartbeat is kept and runs first. The retry is called on each beat, whether or not
  // a reload is waiting.
  controller.services.engine.heartbeat = [heartbeat, &models] {
    if (heartbeat) heartbeat();
    models.retryPendingReload();
  };
  (void)engine;
}

// The views are looked up on each call and not stored, so the models don't hold pointers into a
// settings window that has gone. Without settings the lookups give null or an unfilled set, and
// the models must accept both.
void wireModelsIntoSettings(DictationModels& models, AppAssembly& assembly) {
  DictationModels::SettingsViews views;
  views.languagePopup = [&assembly]() -> platform::PopUpButton* {
    return assembly.hasSettings() ? assembly.settings().window().registry().popup("language") : nullptr;
  };
  views.punctuationViews = [&assembly] {
    PunctuationAddOn::Views found;
    if (!assembly.hasSettings()) return found;
    const SettingsRegistry& registry = assembly.settings().window().registry();
    found.note = registry.label(SettingsLabel::punctuationNote);
    found.row = registry.view("punctRow");
    // The registry hands out plain views; the cast gives null when "punctBar" is missing or is
    // another kind of view.
    found.bar = dynamic_cast<platform::ProgressIndicator*>(registry.view("punctBar"));
    return found;
  };
  models.attachSettingsViews(std::move(views));
}

// The options receive a pointer to the calibration inside the models, so the models must outlive
// the session made from them. Call this before the options are used to build that session.
void wireModelsIntoTake(TakeSession::Options& options, DictationModels& models) {
  options.calibration = &models.calibration();
  options.calibrationFacts = [&models](const std::string& label, const std::string& reference, std::int64_t seconds) {
    return models.calibrationFacts(label, reference, seconds);
  };
}

void wireCalibrationActions(Dictation& controller, DictationModels& models, TakeSession& session) {
  CalibrationArming::Hooks hooks;
  hooks.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  hooks.preview = [&controller] { return controller.isPreview(); };
  // Narrower than takeState in modelHooks: a worker that is shutting down or waiting to start
  // doesn't count as busy here.
  hooks.takeBusy = [&controller] { return controller.recording() || controller.child(); };
  // The armed flag lives in the controller's checks, and both hooks work on that one value, so the
  // arming needs no copy that could drift from it.
  hooks.armed = [&controller] { return controller.checks.calibrationArmed; };
  hooks.setArmed = [&controller](bool armed) { controller.checks.calibrationArmed = armed; };
  hooks.setPassage = [&session](const std::string& label, const std::string& reference) {
    session.calibration().setPassage(label, reference);
  };
  hooks.markArmedOutcome = [&controller] { controller.take.setOutcome(TakeOutcome::calibrationArmed); };
  hooks.shortcutTitle = [&controller] { return controller.primaryShortcut().title(); };
  hooks.tapPhraseLower = [&controller] { return controller.primaryShortcut().tapPhraseLower(); };
  hooks.showStatus = [&controller](const std::string& headline, const std::string& hint, StatusTone tone,
                                   const std::optional<std::string>& action) {
    controller.refresh(headline, hint, tone, action);
  };
  // Home and environment both come from the controller's paths, so the trash folder is worked out
  // from the same places as the controller's other folders.
  const auto& environment = controller.paths.environment();
  const auto xdg = environment.find("XDG_DATA_HOME");
  auto& arming = models.installCalibrationArming(
      std::move(hooks),
      platform::Trash::defaultRoot(controller.paths.home(), xdg != environment.end() ? xdg->second : ""));
  // The three actions share the one arming object returned by reference above, so it must stay in
  // place for as long as they can be run.
  controller.registerAction("armCalibration", [&arming] { arming.arm(); });
  controller.registerAction("showCalibration", [&arming] { arming.show(); });
  controller.registerAction("trashCalibration", [&arming] { arming.trash(); });
}

}  // namespace tavrin
