/*
 * Connects the settings window to the controller and the assembly in both directions. The helpers
 * at the top fill tables of callbacks through which the window reads state and carries out
 * changes, and options() gathers them for the window's constructor. wire() then opens the way
 * back: it fills the controller's window slots, registers named actions and attaches the
 * microphone test and the update checks to the window. Because those slots point into the window,
 * the destructor empties them before the members go. The callbacks hold references, so the
 * controller and the assembly must outlive this object.
 */
#include "app/settings_wiring.h"

#include "app/app_assembly.h"
#include "capture/recovery_store.h"
#include "foundation/process_constants.h"
#include "models/word_packs.h"
#include "platform/json.h"
#include "platform/run_loop.h"
#include "platform/ui/application.h"
#include "support/notice_credits.h"
#include "update/update_feed.h"
#include "update/update_row.h"
#include "controller/dictation.h"
#include "text/ui/text_panels.h"

namespace tavrin {
namespace {

// The controller's setters for language, script mode and memory policy take a JSON value, while
// the window hands over plain strings.
platform::Json text(const std::string& value) { return platform::Json(value); }

SettingsControllerHooks controllerHooks(Dictation& controller) {
  SettingsControllerHooks hooks;
  hooks.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  // The true returned here says only that the name was handed on, not that the action succeeded;
  // the controller's own result is not looked at.
  hooks.perform = [&controller](const std::string& action) {
    controller.perform(action);
    return true;
  };
  hooks.answers = [](const std::string&) { return true; };
  hooks.statusText = [&controller] { return controller.statusLine.status; };
  hooks.showStatus = [&controller](const std::string& headline, const std::string& hint) {
    controller.refresh(headline, hint, StatusTone::ready);
  };
  // Without arguments, refresh() lets the controller choose the status, in contrast to the hook
  // above, which passes its own words with the ready tone.
  hooks.showIdleStatus = [&controller] { controller.refresh(); };
  hooks.tapPhrase = [&controller] { return controller.primaryShortcut().tapPhrase(); };
  hooks.activateApplication = [] { platform::Application::shared().activate(); };
  hooks.scheduleSupportPrompt = [&controller] {
    // The slot is looked up at each call, so it may be filled after the window is built. While it
    // is empty the request is dropped.
    if (controller.services.support.scheduleSupportPrompt) controller.services.support.scheduleSupportPrompt();
  };
  // runModal() returns only when the panel is closed, so the local `panel` lives as long as it is
  // on screen.
  hooks.showTextPanel = [](const std::string& title, const std::string& body) {
    auto panel = TextPanels::build(title, "", body, TextPanels::Editing::readOnly);
    panel.alert->addButton("Close");
    panel.alert->runModal();
  };
  hooks.privacyText = [&controller] { return NoticeCredits::privacyText(controller.paths.setupRepo()); };
  hooks.thirdPartyText = [&controller] { return NoticeCredits::thirdPartyText(controller.paths.setupRepo()); };
  return hooks;
}

// Every read is a function run when the window asks, so nothing here is a snapshot. Reads that go
// through an optional service slot carry their own fallback for the time the slot is empty,
// because calling an empty std::function throws.
SettingsReads engineAndCaptureReads(Dictation& controller, AppAssembly& assembly) {
  SettingsReads reads;
  reads.language = [&controller] { return controller.language(); };
  reads.scriptMode = [&controller] { return controller.scriptMode(); };
  // An empty string stands for no stored microphone. microphoneMenuHooks() uses the same key and
  // the same fallback, and the two have to stay alike for the menu and the window to agree on the
  // choice.
  reads.microphoneUID = [&controller] { return controller.preferences.stringForKey("microphoneUID").value_or(""); };
  reads.recordingLimitSeconds = [&controller] {
    const auto& limit = controller.services.capture.recordingLimitSeconds;
    // Uses 30 seconds while no capture service has supplied a limit.
    return limit ? limit() : 30;
  };
  reads.appearanceChoice = [&controller] { return controller.appearanceChoice(); };
  reads.indicatorSize = [&assembly] { return std::string(rawValue(assembly.indicator().indicatorSize())); };
  reads.indicatorPosition = [&assembly] { return std::string(assembly.indicator().indicatorPosition().choice()); };
  // The policy is narrowed to a yes or no: any value other than warm reads as false.
  reads.memoryPolicyWarm = [&controller] { return controller.memoryPolicy() == MemoryPolicy::warm; };
  reads.pauseMediaEnabled = [&controller] { return controller.pauseMediaEnabled(); };
  reads.openAtLogin = [&controller] { return controller.openAtLogin(); };
  // A worker can exist without being ready, so existence, readiness and stopping are separate
  // reads.
  reads.workerExists = [&assembly] { return assembly.engine().worker() != nullptr; };
  reads.workerReady = [&assembly] { return assembly.engine().workerReady(); };
  reads.workerStopping = [&assembly] { return assembly.engine().shuttingDown(); };
  reads.microphoneTestRunning = [&assembly] { return assembly.microphoneTest().active(); };
  reads.exportingDiagnostics = [&controller] {
    const auto& exporting = controller.services.support.exportingDiagnostics;
    return exporting && exporting();
  };
  reads.historyFileExists = [&controller] {
    // With an error_code the check does not throw; a path that cannot be examined simply counts as
    // no history file.
    std::error_code error;
    return std::filesystem::exists(controller.historyURL(), error);
  };
  reads.hasLastTranscript = [&controller] { return !controller.take.lastTranscript().empty(); };
  reads.supportsLongDictation = [&assembly] { return assembly.session().supportsLongDictation(); };
  reads.supportsMode = [&controller] { return controller.paths.supportsMode(); };
  reads.dictationStyle = [&controller] {
    const auto& style = controller.services.models.dictationStyle;
    // "default" is the style reported when no models service is attached.
    return style ? style() : std::string("default");
  };
  reads.gemmaEndpoint = [&controller]() -> std::optional<std::string> {
    const auto& endpoint = controller.services.models.gemmaEndpoint;
    // Two cases give nothing: the slot is empty, or the function is there and has no endpoint to
    // report.
    return endpoint ? endpoint() : std::nullopt;
  };
  reads.languageChoices = [&controller] {
    const auto& choices = controller.services.models.languageChoices;
    return choices ? choices() : std::vector<std::pair<std::string, std::string>>{};
  };
  reads.managedRecoveryCount = [&assembly] { return assembly.recoveryActions().unresolvedRecoveryCount(); };
  reads.engineInstalled = [&controller] { return controller.paths.engineInstalled(); };
  return reads;
}

// Adds to a table that engineAndCaptureReads() has already filled, so it takes the table by
// reference and leaves the earlier entries alone.
void addShortcutAndUpdateReads(SettingsReads& reads, Dictation& controller, AppAssembly& assembly) {
  DictationShortcuts& shortcuts = assembly.shortcuts();
  reads.shortcutRecorderBusy = [&shortcuts] { return shortcuts.recorderBusy(); };
  reads.primaryShortcut = [&controller] { return controller.primaryShortcut(); };
  reads.shortcutRow = [&shortcuts] {
    // The row's shape is worked out anew from four facts: the current shortcut, the recorder,
    // whether the change confirmation is showing, and whether a hot key is held. No copy of the
    // row is kept that could fall behind them.
    return ShortcutRowModel::shape(shortcuts.primaryShortcut(), shortcuts.recorder(), shortcuts.shortcutChangedShown(),
                                   shortcuts.hasPrimaryHotKey());
  };
  reads.shortVersionLine = [&controller] { return UpdateRow::shortVersionLine(controller.bundleInformation()); };
  reads.updateFeedHost = [] { return std::string(UpdateFeed::siteDomain()); };
  reads.updateRow = [&assembly] {
    // The content is derived from the checks' present state and copied field by field into the
    // settings window's own type.
    const auto content = UpdateRow::content(assembly.updates().checks().state());
    return SettingsUpdateRow{content.line, content.buttonTitle, content.buttonEnabled, content.accessibilityLabel};
  };
}

// Changes go to whichever object owns the value: the controller, the indicator, the capture side
// or the shortcuts. The window itself stores nothing through these.
SettingsActions controllerActions(Dictation& controller, AppAssembly& assembly) {
  SettingsActions actions;
  actions.setLanguage = [&controller](const std::string& v) { controller.setLanguage(text(v)); };
  actions.setScriptMode = [&controller](const std::string& v) { controller.setScriptMode(text(v)); };
  actions.setAppearanceChoice = [&controller](const std::string& v) { controller.setAppearanceChoice(v); };
  actions.setMemoryPolicy = [&controller](const std::string& v) { controller.setMemoryPolicy(text(v)); };
  actions.setIndicatorSize = [&assembly](const std::string& v) { assembly.indicator().setIndicatorSize(v); };
  actions.setIndicatorPosition = [&assembly](const std::string& v) {
    assembly.indicator().setIndicatorPositionChoice(v);
  };
  actions.toggleShowInDock = [&controller] { controller.toggleShowInDock(); };
  actions.toggleOpenAtLogin = [&controller] { controller.toggleOpenAtLogin(); };
  actions.forgetSilentInputs = [&assembly] { assembly.capture().forgetSilentInputs(); };
  actions.rememberMicrophoneName = [&assembly](const std::string& uid, const std::string& name) {
    assembly.capture().rememberMicrophoneName(uid, name);
  };
  actions.chosenMicrophoneName = [&controller] { return controller.chosenMicrophoneName(); };
  DictationShortcuts& shortcuts = assembly.shortcuts();
  // Ends the recording with the reason "cancelled" and no shortcut to hand over.
  actions.cancelShortcutRecording = [&shortcuts] { shortcuts.endShortcutRecording("cancelled", std::nullopt); };
  actions.startShortcutRecording = [&shortcuts] { shortcuts.startShortcutRecording(); };
  actions.recordShortcutAgain = [&shortcuts] { shortcuts.recordShortcutAgain(); };
  actions.useRecordedShortcut = [&shortcuts] { shortcuts.useRecordedShortcut(); };
  // The result tells whether there was a confirmation to clear. Called twice in a row, it gives
  // true and then false, so a caller can skip a redraw when nothing changed.
  actions.clearShortcutConfirmation = [&shortcuts] {
    if (!shortcuts.shortcutChangedShown()) return false;
    shortcuts.setShortcutChangedShown(false);
    return true;
  };
  actions.presentSetup = [&controller] {
    if (controller.services.windows.presentSetupWindow) controller.services.windows.presentSetupWindow();
  };
  return actions;
}

// "Copied" on the About page's button, "Copy link" again 2 seconds after the copy.
void showShareLinkCopied(SettingsRegistry& registry) {
  // The button is looked up by name at the moment of the copy; if the registry has none there is
  // nothing to relabel.
  const auto found = registry.buttons().find("copyLink");
  if (found == registry.buttons().end()) return;
  found->second->setLabel("Copied");
  // The delayed block holds only a weak reference. If the button is destroyed within the 2
  // seconds, lock() gives null and the block does nothing, and the timer does not keep an old
  // button alive.
  std::weak_ptr<VantleButton> button = found->second;
  platform::RunLoop::main().asyncAfter(2.0, [button] {
    if (auto shown = button.lock()) shown->setLabel("Copy link");
  });
}

// What the Vocabulary, Modes, Model and Text pages show and change, from their owners.
void addPageReadsAndActions(SettingsReads& reads, SettingsActions& actions, Dictation& controller,
                            AppAssembly& assembly) {
  // The port's functions are copied into the tables below, so they stay usable after this local
  // goes out of scope.
  const auto port = assembly.models().settingsPort();
  reads.writeIn = port.writeIn;
  reads.asrName = port.asrName;
  reads.isLite = [&assembly] { return assembly.models().facts().isLite(); };
  reads.waylandSession = [&controller] { return controller.displaySession() == DisplaySession::wayland; };
  reads.desktopBackupTrigger = [&assembly]() -> std::optional<std::string> {
    // The portal may be null, which reads the same as a portal without a trigger: nothing to show.
    auto* portal = assembly.portalShortcuts();
    return portal ? portal->trigger() : std::nullopt;
  };
  // Copied at the time the options are built, unlike the reads that look into a service slot at
  // each call. A function put into this slot later is not seen by the window.
  reads.typingConsent = controller.services.target.typingConsent;
  reads.wordPacks = [] {
    std::vector<std::string> ids;
    // Only the ids are passed on, in the table's order; the titles are left out.
    for (const auto& [id, title] : WordPacks::table()) ids.push_back(id);
    return ids;
  };
  reads.wordPacksOff = [&assembly] { return assembly.models().wordPacks().off(); };
  reads.hasRawReview = [&controller] { return !controller.take.rawReview().empty(); };
  actions.setWriteIn = port.setWriteIn;
  reads.punctuationEnabled = port.punctuationEnabled;
  reads.punctuationInstalling = port.punctuationInstalling;
  actions.togglePunctuation = port.togglePunctuation;
  actions.syncPunctuationUI = port.syncPunctuationUI;
  actions.toggleWordPack = port.toggleWordPack;
  // The pages object is fetched from the assembly at each press rather than held here, and it does
  // its own check on whether settings may change.
  actions.toggleTextRules = [&assembly] { assembly.settingsPages().toggleTextRules(); };
  actions.toggleSpokenSymbolsEverywhere = [&assembly] { assembly.settingsPages().toggleSpokenSymbolsEverywhere(); };
}

// The recovery menu's rules: a failed recording held for this run, and the two folders on disk.
void addRecoveryReads(SettingsReads& reads, Dictation& controller, AppAssembly& assembly) {
  // This asks about a recording the controller holds, not about the disk; the two reads below look
  // at the file system.
  reads.sessionFailedAudio = [&controller] { return controller.recovery.sessionFailedAudio().has_value(); };
  reads.recoveryFolderExists = [&assembly] {
    std::error_code error;
    // A missing folder or a failed lookup both give false without throwing, as the error_code form
    // reports the failure in `error`.
    return std::filesystem::is_directory(assembly.failedRecordings().root(), error);
  };
  reads.emergencyFolderExists = [&controller] {
    const auto folder = emergencyRecoveryFolder(controller.preferences);
    std::error_code error;
    // The folder is optional. When none is known the test stops at its first half, so an empty
    // optional is never dereferenced.
    return folder && std::filesystem::is_directory(*folder, error);
  };
}

}  // namespace

// The order of construction matters. options() dereferences shortcutActions_, so that is made
// before the window, and the microphones object needs the finished window's registry, so it comes
// last.
SettingsWiring::SettingsWiring(Dictation& controller, AppAssembly& assembly, SettingsPageSlots slots)
    : controller_(controller), assembly_(assembly) {
  ShortcutSettingsActions::Hooks hooks;
  hooks.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  hooks.log = DictationShortcuts::logTo(controller.diag);
  hooks.previewOnly = controller.isPreview();
  shortcutActions_ =
      std::make_unique<ShortcutSettingsActions>(assembly.shortcuts(), controller.preferences, std::move(hooks));
  microphoneMenu_ = std::make_unique<MicrophoneMenu>(microphoneMenuHooks());
  microphoneTest_ = std::make_unique<MicrophoneTestAction>(assembly.microphoneTest(), microphoneTestHooks());
  // The options hold callbacks that reach microphones_ through `this`, and that pointer is still
  // null here. The window must not call its microphone actions until the constructor's last
  // statement has run.
  window_ = std::make_unique<SettingsWindow>(options(std::move(slots)));
  SettingsWindow& window = *window_;
  microphones_ = std::make_unique<SettingsMicrophones>(*microphoneMenu_, window.registry(),
                                                       [&window] { window.syncSettings(); });
}

MicrophoneMenu::Hooks SettingsWiring::microphoneMenuHooks() {
  Dictation& controller = controller_;
  CaptureController& capture = assembly_.capture();
  MicrophoneMenu::Hooks hooks;
  hooks.chosenUID = [&controller] { return controller.preferences.stringForKey("microphoneUID").value_or(""); };
  hooks.chosenName = [&controller] { return controller.chosenMicrophoneName(); };
  // The menu passes in the devices and the default input it has, either of which may be absent,
  // and the capture side decides. The rule is therefore kept in one place and not repeated for the
  // menu.
  hooks.builtInOverBluetoothInEffect = [&capture](const std::optional<std::vector<InputDevice>>& devices,
                                                  std::optional<std::uint32_t> defaultID) {
    return capture.microphoneRuleInEffect(devices, defaultID);
  };
  hooks.previewOnly = [&controller] { return controller.isPreview(); };
  return hooks;
}

// Gives the test action the conditions it consults, each read when asked: settings locked, a
// preview run, a suspended system, or memory pressure. Suspension and pressure can begin at any
// time, so a value stored here would go stale.
MicrophoneTestAction::Hooks SettingsWiring::microphoneTestHooks() {
  Dictation& controller = controller_;
  EngineWorker& engine = assembly_.engine();
  MicrophoneTestAction::Hooks hooks;
  hooks.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  hooks.previewOnly = [&controller] { return controller.isPreview(); };
  hooks.systemSuspended = [&controller] { return controller.lifecycle.systemSuspended; };
  hooks.memoryPressureActive = [&engine] { return engine.memoryPressureActive(); };
  return hooks;
}

// Nothing outside may reach the window once it is gone: the test's level and
// the controller's window slots point into it.
SettingsWiring::~SettingsWiring() {
  // The updates object is touched only if the assembly has one; the row attached in wire() is then
  // let go.
  if (assembly_.hasUpdates()) assembly_.updates().checks().detachRow();
  assembly_.microphoneTest().onLevelText(nullptr);
  // This list mirrors the slots that wire() fills. A slot added there that captures the window
  // needs a matching line here, or it would be left pointing at a destroyed window.
  auto& services = controller_.services.windows;
  services.showSettings = nullptr;
  services.syncSettings = nullptr;
  services.reopenSettingsOn = nullptr;
  services.showAbout = nullptr;
  services.showSettingsPage = nullptr;
  services.openTryPageForPress = nullptr;
  services.sayNothingOpened = nullptr;
  services.settingsKey = nullptr;
  services.settingsTryAcceptsPractice = nullptr;
  // The practice slot sits on the delivery object rather than among the window services, so it is
  // cleared separately.
  assembly_.delivery().insertSettingsPractice = nullptr;
}

// Each table is first assigned whole and then extended. Calling an add function before its
// assignment would lose the entries it made, since the assignment replaces the entire table.
SettingsWindow::Options SettingsWiring::options(SettingsPageSlots slots) {
  SettingsWindow::Options options(controller_.preferences);
  options.controller = controllerHooks(controller_);
  options.reads = engineAndCaptureReads(controller_, assembly_);
  addShortcutAndUpdateReads(options.reads, controller_, assembly_);
  options.actions = controllerActions(controller_, assembly_);
  ShortcutSettingsActions& shortcutActions = *shortcutActions_;
  options.actions.switchShortcut = [&shortcutActions] { shortcutActions.switchShortcut(); };
  options.actions.chooseCommonShortcut = [&shortcutActions](const std::string& raw) {
    shortcutActions.chooseCommonShortcut(raw);
  };
  // Captures `this` rather than the microphones object, which does not exist yet when the options
  // are built.
  options.actions.refreshMicrophones = [this] { microphones_->refreshMicrophones(); };
  options.actions.syncMicrophoneRuleNote = [this] { microphones_->syncMicrophoneRuleNote(); };
  // Closing the settings window is passed on to the test action, which handles the end of a test
  // that was started from it.
  options.actions.stopMicrophoneTest = [this] { microphoneTest_->settingsWindowClosed(); };
  addPageReadsAndActions(options.reads, options.actions, controller_, assembly_);
  addRecoveryReads(options.reads, controller_, assembly_);
  // Passed as a pointer, so the window logs to the controller's own log and the controller has to
  // outlive it.
  options.log = &controller_.diag;
  options.previewOnly = controller_.isPreview();
  options.mediaControlCompiled = processConstants().mediaControlCompiled;
  options.slots = std::move(slots);
  return options;
}

// Separate from the constructor because it publishes the window to the rest of the application:
// once it has run, outside calls can arrive. The pages are attached first, so their refresh step
// is in place before any slot can trigger a sync. The update row's callback ignores the content
// passed to it and runs the updateRow sync steps instead.
void SettingsWiring::wire() {
  SettingsWindow& window = *window_;
  assembly_.settingsPages().attach(window);
  auto& services = controller_.services.windows;
  services.showSettings = [&window] { window.showSettings(); };
  services.syncSettings = [&window] { window.syncSettings(); };
  services.reopenSettingsOn = [&window](const std::string& page) { window.reopenSettings(page); };
  // The window is shown first and the page chosen second; showSettingsPage below keeps the same
  // order.
  services.showAbout = [&window] {
    window.showSettings();
    window.selectPage("About");
  };
  services.showSettingsPage = [&window](const std::string& page) {
    window.showSettings();
    window.selectPage(page);
  };
  services.sayNothingOpened = [&window](const std::string& sentence) {
    auto* label = window.registry().label(SettingsLabel::permissionsNote);
    if (!label) return;
    label->setStringValue(sentence);
    // The note's container may be hidden along with it, so setting the text alone might show
    // nothing. The container is revealed after the text is in, and a label without a container is
    // left as it is.
    if (label->superview()) label->superview()->setHidden(false);
  };
  services.settingsKey = [&window] { return window.settingsIsKey(); };
  services.settingsTryAcceptsPractice = [&window] { return window.settingsTryAcceptsPractice(); };
  services.openTryPageForPress = [&window] { window.openTryPageForPress(); };
  // Lets the delivery side put text into the window's practice field without knowing the window's
  // type.
  assembly_.delivery().insertSettingsPractice = [&window](const std::string& text) {
    window.insertSettingsPractice(text);
  };
  controller_.registerAction("showTryPage", [&window] { window.showTryPage(); });
  controller_.registerAction("shareLinkCopied", [&window] { showShareLinkCopied(window.registry()); });
  controller_.registerAction("showPrivacy", [&window] { window.showPrivacy(); });
  controller_.registerAction("showThirdPartyNotices", [&window] { window.showThirdPartyNotices(); });
  AppAssembly& assembly = assembly_;
  // The reference is to the object the unique_ptr owns, which this class does not replace after
  // construction, so it stays valid for as long as this wiring exists.
  SettingsMicrophones& microphones = *microphones_;
  controller_.registerAction("refreshMicrophones", [&microphones] { microphones.refreshMicrophones(); });
  MicrophoneTestAction& microphoneTest = *microphoneTest_;
  controller_.registerAction("testMicrophone", [&microphoneTest] { microphoneTest.testMicrophone(); });
  // The test's level and its start and end show in the window.
  assembly.microphoneTest().onLevelText([&window](const std::string& text) {
    // The label is looked up for every level and may be absent. Levels arrive repeatedly during a
    // test, so an unchanged text is not written again.
    auto* label = window.registry().label(SettingsLabel::microphoneLevel);
    if (label && label->stringValue() != text) label->setStringValue(text);
  });
  // Every update check's outcome reaches the About row at once.
  assembly_.updates().checks().attachRow(
      [&window](const UpdateRowContent&) { window.registry().runSyncSteps(SettingsSyncStep::updateRow); });
  // The checks are reached through the assembly at the time of the click.
  controller_.registerAction("updateButtonClicked", [&assembly] { assembly.updates().checks().updateButtonClicked(); });
  Dictation& controller = controller_;
  controller_.registerAction("previewIndicatorAndSounds", [&controller] {
    // The action exists even while nothing supplies the preview; pressing it then has no effect.
    if (controller.services.windows.previewIndicatorAndSounds) controller.services.windows.previewIndicatorAndSounds();
  });
}

}  // namespace tavrin
