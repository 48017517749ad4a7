/*
 * Connects the settings window to the rest of the application through closures, so values are read
 * at the moment the window asks for them. The constructor makes the shortcut actions, then gathers
 * hooks, reads and actions into the options the window is built from. wire() works the other way:
 * it fills the controller's window services and action table with calls into that window. The
 * closures hold references, so the controller, the assembly and this object must outlive their
 * use.
 */
#include "cli/settings_wiring.h"

#include "cli/app_assembly.h"
#include "foundation/process_constants.h"
#include "platform/json.h"
#include "platform/ui/application.h"
#include "support/notice_credits.h"
#include "update/update_feed.h"
#include "update/update_row.h"
#include "controller/dictation.h"
#include "text/ui/text_panels.h"

namespace tavrin {
namespace {

// The language, script and memory setters take JSON values, while the window hands over plain
// strings.
platform::Json text(const std::string& value) { return platform::Json(value); }

// The closures ask the controller on each call, so a status or shortcut that changes after the
// window was built is still what the window sees.
SettingsControllerHooks controllerHooks(Dictation& controller) {
  SettingsControllerHooks hooks;
  hooks.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  // The true result says the action was passed on, not what came of it, since perform's own
  // outcome is not looked at.
  hooks.perform = [&controller](const std::string& action) {
    controller.perform(action);
    return true;
  };
  // Every action name is reported as answered, so the window cannot use this to tell a registered
  // action from an unregistered one.
  hooks.answers = [](const std::string&) { return true; };
  hooks.statusText = [&controller] { return controller.statusLine.status; };
  hooks.showStatus = [&controller](const std::string& headline, const std::string& hint) {
    controller.refresh(headline, hint, StatusTone::ready);
  };
  hooks.showIdleStatus = [&controller] { controller.refresh(); };
  hooks.tapPhrase = [&controller] { return controller.primaryShortcut().tapPhrase(); };
  hooks.activateApplication = [] { platform::Application::shared().activate(); };
  // The service is tested at the call, not when the hook is made, so it may be filled in later;
  // until then the request is dropped.
  hooks.scheduleSupportPrompt = [&controller] {
    if (controller.services.support.scheduleSupportPrompt) controller.services.support.scheduleSupportPrompt();
  };
  hooks.showTextPanel = [](const std::string& title, const std::string& body) {
    auto panel = TextPanels::build(title, "", body, TextPanels::Editing::readOnly);
    panel.alert->addButton("Close");
    panel.alert->runModal();
  };
  hooks.privacyText = [&controller] { return NoticeCredits::privacyText(controller.paths.setupRepo()); };
  hooks.thirdPartyText = [&controller] { return NoticeCredits::thirdPartyText(controller.paths.setupRepo()); };
  return hooks;
}

// Optional services are tested before they are called and have a fallback, because calling an
// empty std::function throws. The window can then be built before the part that fills them.
SettingsReads engineAndCaptureReads(Dictation& controller, AppAssembly& assembly) {
  SettingsReads reads;
  reads.language = [&controller] { return controller.language(); };
  reads.scriptMode = [&controller] { return controller.scriptMode(); };
  reads.microphoneUID = [&controller] { return controller.preferences.stringForKey("microphoneUID").value_or(""); };
  // Falls back to 30 seconds while capture supplies no limit; a supplied limit of 120 gives 120.
  reads.recordingLimitSeconds = [&controller] {
    const auto& limit = controller.services.capture.recordingLimitSeconds;
    return limit ? limit() : 30;
  };
  reads.appearanceChoice = [&controller] { return controller.appearanceChoice(); };
  reads.indicatorSize = [&assembly] { return std::string(rawValue(assembly.indicator().indicatorSize())); };
  reads.indicatorPosition = [&assembly] { return std::string(assembly.indicator().indicatorPosition().choice()); };
  reads.memoryPolicyWarm = [&controller] { return controller.memoryPolicy() == MemoryPolicy::warm; };
  reads.punctuationEnabled = [&assembly] { return assembly.engine().punctuationEnabled(); };
  reads.pauseMediaEnabled = [&controller] { return controller.pauseMediaEnabled(); };
  reads.openAtLogin = [&controller] { return controller.openAtLogin(); };
  reads.workerExists = [&assembly] { return assembly.engine().worker() != nullptr; };
  reads.workerReady = [&assembly] { return assembly.engine().workerReady(); };
  reads.workerStopping = [&assembly] { return assembly.engine().shuttingDown(); };
  reads.microphoneTestRunning = [&assembly] { return assembly.microphoneTest().active(); };
  reads.exportingDiagnostics = [&controller] {
    const auto& exporting = controller.services.support.exportingDiagnostics;
    return exporting && exporting();
  };
  reads.historyFileExists = [&controller] {
    // With the error_code overload, a path that cannot be examined counts as no history instead of
    // throwing into the window.
    std::error_code error;
    return std::filesystem::exists(controller.historyURL(), error);
  };
  reads.hasLastTranscript = [&controller] { return !controller.take.lastTranscript().empty(); };
  reads.supportsLongDictation = [&assembly] { return assembly.session().supportsLongDictation(); };
  reads.supportsMode = [&controller] { return controller.paths.supportsMode(); };
  reads.dictationStyle = [&controller] {
    const auto& style = controller.services.models.dictationStyle;
    return style ? style() : std::string("default");
  };
  // No value means either that no model service is set or that it reports no endpoint; the window
  // cannot tell the two apart.
  reads.gemmaEndpoint = [&controller]() -> std::optional<std::string> {
    const auto& endpoint = controller.services.models.gemmaEndpoint;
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

// Adds to the reads already gathered, so it must run on that same object before the window
// receives it.
void addShortcutAndUpdateReads(SettingsReads& reads, Dictation& controller, AppAssembly& assembly) {
  DictationShortcuts& shortcuts = assembly.shortcuts();
  reads.shortcutRecorderBusy = [&shortcuts] { return shortcuts.recorderBusy(); };
  reads.primaryShortcut = [&controller] { return controller.primaryShortcut(); };
  reads.shortcutRow = [&shortcuts] {
    return ShortcutRowModel::shape(shortcuts.primaryShortcut(), shortcuts.recorder(), shortcuts.shortcutChangedShown(),
                                   shortcuts.hasPrimaryHotKey());
  };
  reads.shortVersionLine = [&controller] { return controller.appVersionFromInfo(); };
  reads.updateFeedHost = [] { return std::string(UpdateFeed::siteDomain()); };
  // Copies the four fields the page shows, which keeps the update module's content type out of the
  // window's interface.
  reads.updateRow = [&assembly] {
    const auto content = UpdateRow::content(assembly.updates().checks().state());
    return SettingsUpdateRow{content.line, content.buttonTitle, content.buttonEnabled, content.accessibilityLabel};
  };
}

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
  // Stopping is skipped when no test runs, so callers need not know the test's state.
  actions.stopMicrophoneTest = [&assembly] {
    if (assembly.microphoneTest().active()) assembly.microphoneTest().stop();
  };
  DictationShortcuts& shortcuts = assembly.shortcuts();
  actions.cancelShortcutRecording = [&shortcuts] { shortcuts.endShortcutRecording("cancelled", std::nullopt); };
  actions.startShortcutRecording = [&shortcuts] { shortcuts.startShortcutRecording(); };
  actions.recordShortcutAgain = [&shortcuts] { shortcuts.recordShortcutAgain(); };
  actions.useRecordedShortcut = [&shortcuts] { shortcuts.useRecordedShortcut(); };
  // The result tells whether a confirmation was showing and has now been cleared: a first call
  // gives true, the next gives false unless another change was confirmed meanwhile.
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

}  // namespace

// The shortcut actions are made before the window because options() dereferences them; in the
// other order it would dereference a null pointer.
SettingsWiring::SettingsWiring(Dictation& controller, AppAssembly& assembly, SettingsPageSlots slots)
    : controller_(controller), assembly_(assembly) {
  ShortcutSettingsActions::Hooks hooks;
  hooks.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  hooks.log = DictationShortcuts::logTo(controller.diag);
  hooks.previewOnly = controller.isPreview();
  shortcutActions_ =
      std::make_unique<ShortcutSettingsActions>(assembly.shortcuts(), controller.preferences, std::move(hooks));
  window_ = std::make_unique<SettingsWindow>(options(std::move(slots)));
}

SettingsWiring::~SettingsWiring() = default;

// Runs while window_ is still empty, so a closure made here may use window_ only when it is called
// later.
SettingsWindow::Options SettingsWiring::options(SettingsPageSlots slots) {
  SettingsWindow::Options options(controller_.preferences);
  options.controller = controllerHooks(controller_);
  options.reads = engineAndCaptureReads(controller_, assembly_);
  addShortcutAndUpdateReads(options.reads, controller_, assembly_);
  options.actions = controllerActions(controller_, assembly_);
  // The closures capture the object, not the unique_ptr, so shortcutActions_ must keep the same
  // object for as long as the window can call them.
  ShortcutSettingsActions& shortcutActions = *shortcutActions_;
  options.actions.switchShortcut = [&shortcutActions] { shortcutActions.switchShortcut(); };
  options.actions.chooseCommonShortcut = [&shortcutActions](const std::string& raw) {
    shortcutActions.chooseCommonShortcut(raw);
  };
  options.actions.refreshMicrophones = [this] { refreshMicrophones(); };
  options.log = &controller_.diag;
  options.previewOnly = controller_.isPreview();
  options.mediaControlCompiled = processConstants().mediaControlCompiled;
  options.slots = std::move(slots);
  return options;
}

// Rebuilds the microphone menu in place and keeps its first item. With four items it removes the
// last three, and two available devices then leave three items. Without the popup or a microphone
// source the menu stays as it was.
void SettingsWiring::refreshMicrophones() {
  auto* popup = window_->registry().popup("microphone");
  const auto& available = controller_.services.capture.availableMicrophones;
  if (!popup || !available) return;
  while (popup->numberOfItems() > 1) popup->removeItemAt(popup->numberOfItems() - 1);
  for (const auto& device : available()) {
    popup->addItem(device.name);
    // The name is what the menu shows; the UID stored with the item identifies the device, so two
    // microphones of one name stay distinct.
    SettingsDispatcher::setItemValue(*popup->lastItem(), device.uid);
  }
}

// Each service assignment replaces what was there, so code that sets the same services afterwards
// would disconnect the window.
void SettingsWiring::wire() {
  SettingsWindow& window = *window_;
  auto& services = controller_.services.windows;
  services.showSettings = [&window] { window.showSettings(); };
  services.syncSettings = [&window] { window.syncSettings(); };
  services.showAbout = [&window] {
    window.showSettings();
    window.selectPage("About");
  };
  services.settingsKey = [&window] { return window.settingsIsKey(); };
  services.settingsTryAcceptsPractice = [&window] { return window.settingsTryAcceptsPractice(); };
  services.openTryPageForPress = [&window] { window.openTryPageForPress(); };
  assembly_.delivery().insertSettingsPractice = [&window](const std::string& text) {
    window.insertSettingsPractice(text);
  };
  controller_.registerAction("showTryPage", [&window] { window.showTryPage(); });
  controller_.registerAction("showPrivacy", [&window] { window.showPrivacy(); });
  controller_.registerAction("showThirdPartyNotices", [&window] { window.showThirdPartyNotices(); });
  AppAssembly& assembly = assembly_;
  controller_.registerAction("testMicrophone", [&assembly] { assembly.microphoneTest().toggle(); });
  controller_.registerAction("updateButtonClicked", [&assembly] { assembly.updates().checks().updateButtonClicked(); });
  Dictation& controller = controller_;
  // The action stays registered while no preview service is set; performing it then does nothing.
  controller_.registerAction("previewIndicatorAndSounds", [&controller] {
    if (controller.services.windows.previewIndicatorAndSounds) controller.services.windows.previewIndicatorAndSounds();
  });
}

}  // namespace tavrin
