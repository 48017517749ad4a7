/*
 * Builds the application's parts around one controller and joins them by callbacks, so that no
 * part has to know the others directly. Each part gets hooks that call into the controller, and
 * the wiring functions fill the controller's service slots and named actions with calls back into
 * the part. The callbacks hold references, so the controller has to outlive the assembly.
 * Construction order matters: a part taken as an argument is made first, while a part made later
 * is looked up through the assembly when the callback runs. The destructor takes the parts down by
 * hand, and users of a part generally go before the part itself.
 */
#include "app/app_assembly.h"
#include "app/setup_wiring.h"

#include <chrono>
#include <utility>

#include "capture/input_devices.h"
#include "capture/recording_limit.h"
#include "capture/recovery_store.h"
#include "app/lent_keyboard.h"
#include "app/lifecycle_wiring.h"
#include "app/synthetic_wiring.h"
#include "app/models_wiring.h"
#include "foundation/process_constants.h"
#include "platform/desktop/permissions.h"
#include "platform/run_loop.h"
#include "text/local_history.h"

namespace tavrin {
namespace {

// The sink keeps only a reference to the controller, and each status goes straight to refresh. The
// engine, the capture and the microphone test get the same sink and so share one status line.
StatusSink statusOf(Dictation& controller) {
  return [&controller](const std::string& headline, const std::string& hint, StatusTone tone,
                       const std::optional<std::string>& action) { controller.refresh(headline, hint, tone, action); };
}

// ---- Shortcuts ----

DictationShortcutsHooks shortcutHooks(Dictation& controller, AppAssembly& assembly) {
  // Called while the assembly is still almost empty: the shortcuts are the first part made. The
  // hooks therefore capture the assembly and not its parts, and find the session, the settings or
  // the setup only when they run.
  DictationShortcutsHooks hooks;
  hooks.toggle = [&controller](std::string_view source) {
    // The source is set before the toggle, so it is already in place when the toggle acts on the
    // take.
    controller.take.setActivationSource(std::string(source));
    controller.toggle();
  };
  hooks.cancelTake = [&controller] { controller.cancel(); };
  hooks.isRecording = [&controller] { return controller.recording(); };
  hooks.isAskHeld = [&assembly] { return assembly.session().askWaiting(); };
  hooks.takeLogID = [&controller] { return controller.take.id().logID(); };
  hooks.setStatus = [&controller](const ShortcutStatus& status) {
    // Only a problem keeps its tone; every other tone of a shortcut status is shown as ready.
    auto tone = status.tone == ShortcutStatus::Tone::problem ? StatusTone::problem : StatusTone::ready;
    std::optional<std::string> action;
    // Without this the action stays empty and the status is shown with no action attached.
    if (status.opensSettings) action = "showSettings";
    controller.refresh(status.headline, status.hint, tone, action);
  };
  hooks.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  // The settings window comes later in the assembly; until then there is no row to refresh.
  hooks.syncShortcutRow = [&assembly] {
    if (assembly.hasSettings()) assembly.settings().window().registry().runSyncSteps(SettingsSyncStep::shortcutRow);
  };
  // Both windows that show the shortcut follow a change.
  hooks.shortcutChanged = [&assembly](const ShortcutSpec& spec) {
    // Setup needs no check here because setupShortcutChanged does its own; settings are checked in
    // the next step.
    assembly.setupShortcutChanged(spec);
    if (assembly.hasSettings()) assembly.settings().window().syncSettingsTryPage();
  };
  hooks.isAccessibilityTrusted = [] { return platform::AccessibilityTrust::shared().isProcessTrusted(); };
  hooks.bindAtDesktop = [&assembly](const DesktopShortcut& shortcut) {
    // The portal part exists only when the options carry a bus for it. Without one, a request to
    // bind at the desktop does nothing.
    if (auto* portal = assembly.portalShortcuts()) portal->bind(shortcut);
  };
  return hooks;
}

// The keyboard routes other applications' keys to our monitors only while the
// process is trusted for Accessibility, as the system does.
void syncKeyboardTrust(platform::Keyboard& keyboard) {
  keyboard.setAccessibilityTrusted(platform::AccessibilityTrust::shared().isProcessTrusted());
}

// The shortcuts run on the main loop and on the controller's clock, so a controller given a manual
// clock drives their timing too. The hooks are handed over here, but the services that start the
// shortcuts are filled separately in wireShortcuts.
std::unique_ptr<DictationShortcuts> makeShortcuts(Dictation& controller, AppAssembly& assembly,
                                                  platform::Keyboard& keyboard) {
  DictationShortcutsOptions options;
  options.mainLoop = &platform::RunLoop::main();
  options.clock = &controller.clock();
  options.log = DictationShortcuts::logTo(controller.diag);
  options.previewOnly = controller.isPreview();
  return std::make_unique<DictationShortcuts>(keyboard, controller.preferences, shortcutHooks(controller, assembly),
                                              std::move(options));
}

// Nothing is installed or registered here; the slots are filled and the controller decides when to
// call them. Only the trust is passed to the keyboard at once, so that it is right before the
// first monitor is installed.
void wireShortcuts(Dictation& controller, DictationShortcuts& shortcuts, platform::Keyboard& keyboard) {
  auto& services = controller.services.shortcuts;
  syncKeyboardTrust(keyboard);
  services.installHotKeyHandler = [&shortcuts] { shortcuts.installHotKeyHandler(); };
  services.registerShortcut = [&shortcuts] { shortcuts.registerShortcut(); };
  services.installKeyMonitors = [&shortcuts] { shortcuts.installKeyMonitors(); };
  services.heartbeat = [&shortcuts, &keyboard] {
    // Trust can change while the process runs, so every heartbeat reads it again. It goes before
    // the repair, which then works on a keyboard that knows the current answer.
    syncKeyboardTrust(keyboard);
    shortcuts.repairKeyMonitors();
  };
  controller.registerAction("startShortcutRecording", [&shortcuts] { shortcuts.startShortcutRecording(); });
}

// ---- Engine worker ----

EngineWorker::Hooks engineHooks(Dictation& controller) {
  // Each hook reads the controller at the moment it is called, so the engine sees present settings
  // and state instead of a copy from assembly time.
  EngineWorker::Hooks hooks;
  hooks.showStatus = statusOf(controller);
  hooks.showFailure = [&controller](const std::string& headline, const std::string& hint, StatusTone tone,
                                    const std::optional<std::string>& action) {
    // A failure is held as a problem under the last take, unlike showStatus, which goes through
    // refresh. Swapping the two would change who owns the message and not just its wording.
    controller.holdProblem(ProblemHolder::lastTake, StatusBase{headline, hint, tone, action});
  };
  hooks.readyHint = [&controller] { return controller.readyHint(); };
  hooks.isRecording = [&controller] { return controller.recording(); };
  // Busy is the controller's child flag, which stands for a take waiting on the worker. endBusy
  // below clears the same flag, so the two hooks have to stay on one state.
  hooks.isBusy = [&controller] { return controller.child(); };
  hooks.endBusy = [&controller] { controller.setChild(false); };
  hooks.memoryPolicy = [&controller] { return controller.memoryPolicy(); };
  hooks.setOutcome = [&controller](TakeOutcome outcome) { controller.take.setOutcome(outcome); };
  hooks.takeLogID = [&controller] { return controller.take.id().logID(); };
  hooks.renewTake = [&controller] { controller.take.renew(); };
  hooks.recordDiagnostic = [&controller](LocalDiagnostic kind) {
    controller.recordDiagnostic(kind, controller.clock().wallNow());
  };
  hooks.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  hooks.terminating = [&controller] { return controller.lifecycle.terminating; };
  hooks.systemSuspended = [&controller] { return controller.lifecycle.systemSuspended; };
  hooks.systemAwoke = [&controller] { controller.systemAwoke(); };
  // Either a pending synthetic check or a running test counts, so this is false only when both
  // have ended.
  hooks.checksRunning = [&controller] { return controller.checks.syntheticPending || controller.checks.testing; };
  hooks.endCalibration = [&controller] { controller.endCalibration(); };
  hooks.asrProfile = [&controller] {
    // The models are made after the engine, so this slot can still be empty when the engine asks.
    // The answer is then "unknown"; the capture's hook of the same name answers with an empty
    // string instead.
    const auto& profile = controller.services.models.asrProfile;
    return profile ? profile() : std::string("unknown");
  };
  hooks.punctuationEnabled = [&controller] {
    const auto& enabled = controller.services.models.punctuationEnabled;
    // Until the models have filled their slot, the stored preference decides, and a preference
    // that was never stored counts as off.
    return enabled ? enabled() : controller.preferences.boolOr("punctuationEnabled", false);
  };
  hooks.setupEdition = [&controller]() -> std::optional<std::string> {
    const auto& edition = controller.services.setup.installedEdition;
    // An empty slot and a setup that reports no edition look the same to the engine: both give no
    // value.
    return edition ? edition() : std::nullopt;
  };
  hooks.setupInstalledPunctuation = [&controller] {
    const auto& punctuation = controller.services.setup.installedPunctuation;
    // An empty slot reads as false, so punctuation counts as installed only when setup says so.
    return punctuation && punctuation();
  };
  hooks.startManagedAI = [&controller] {
    if (controller.services.models.startManagedAI) controller.services.models.startManagedAI();
  };
  hooks.gemmaEndpoint = [&controller]() -> std::optional<std::string> {
    const auto& endpoint = controller.services.models.gemmaEndpoint;
    return endpoint ? endpoint() : std::nullopt;
  };
  return hooks;
}

// The context carries the controller's log, clock, preferences and paths, so the engine works on
// the same ones as the rest of the application.
std::unique_ptr<EngineWorker> makeEngine(Dictation& controller, const AssemblyOptions& options) {
  EngineWorker::Context context{controller.diag, controller.clock(), controller.preferences, controller.paths,
                                controller.isPreview()};
  EngineWorker::Options engineOptions;
  engineOptions.temporaryRoot = options.temporaryRoot;
  // The engine's own default waits stay unless the caller gives others. A caller whose worker
  // exits at once can shorten them this way, for example to fractions of a second.
  if (options.reclaim) engineOptions.reclaim = *options.reclaim;
  return std::make_unique<EngineWorker>(context, engineHooks(controller), std::move(engineOptions));
}

void wireEngine(Dictation& controller, EngineWorker& engine) {
  auto& services = controller.services.engine;
  services.startWorker = [&engine] { engine.startWorker(); };
  // This tells only that a worker object exists. Whether it is ready is a separate question, which
  // the support facts ask through workerReady.
  services.workerExists = [&engine] { return engine.worker() != nullptr; };
  services.blocksSettings = [&engine] { return engine.blocksSettings(); };
  services.installLifecycleObservers = [&controller, &engine] {
    // The memory pressure source is installed when the controller calls this slot, not during
    // assembly, and it is tied to the main loop.
    engine.installMemoryPressureSource(controller.machine().sharedSource(), platform::RunLoop::main());
  };
  services.heartbeat = [&engine] { engine.evaluateIdleMemory(); };
  controller.registerAction("loadModelNow", [&engine] { engine.loadModelNow(); });
  controller.registerAction("unloadModel", [&engine] { engine.unloadModel(); });
}

// ---- Capture, microphone test and kept recordings ----

CaptureHooks captureHooks(Dictation& controller) {
  // The capture reports to the controller and asks it for names and phrases. Services that other
  // parts fill later are tested at each call, since the capture is made before the models and the
  // indicator.
  CaptureHooks hooks;
  hooks.showStatus = statusOf(controller);
  hooks.recordingChanged = [&controller](bool recording) { controller.setRecording(recording); };
  hooks.calibrationActive = [&controller] { return controller.checks.calibrationActive; };
  hooks.primaryShortcut = [&controller] { return controller.primaryShortcut(); };
  hooks.keyPhrase = [&controller] { return controller.keyPhrase(); };
  hooks.nameSeen = [&controller](const std::string& uid, const std::string& name) {
    controller.rememberDeviceName(uid, name);
  };
  hooks.chosenMicrophoneName = [&controller] { return controller.chosenMicrophoneName(); };
  // Inputs came or went while no take records: the settings window lists them
  // again, and a failed start for want of a microphone no longer stands.
  hooks.settingsChanged = [&controller] {
    // The first call goes by action name, so the capture needs no link to the settings. The second
    // passes true only when the service runs and lists at least one input: a running service with
    // an empty list still gives false.
    controller.perform("refreshMicrophones");
    controller.microphonesChanged(MicrophoneChoice::serviceRunning() && !MicrophoneChoice::available().empty());
  };
  hooks.indicatorTimer = [&controller](const std::optional<std::string>& text, bool warning) {
    // With no indicator wired the timer text is dropped, and recording goes on without it.
    if (controller.services.indicator.timer) controller.services.indicator.timer(text, warning);
  };
  // The speech profile decides how long a take sent whole may be.
  hooks.asrProfile = [&controller] {
    const auto& profile = controller.services.models.asrProfile;
    return profile ? profile() : std::string();
  };
  return hooks;
}

std::unique_ptr<CaptureController> makeCapture(Dictation& controller) {
  CaptureController::Context context{controller.diag, controller.clock(), controller.preferences, controller.paths,
                                     controller.isPreview()};
  return std::make_unique<CaptureController>(context, captureHooks(controller));
}

// The test resolves its input through the capture, so both follow one rule for choosing a
// microphone and the test cannot drift from what a take would pick.
std::unique_ptr<MicrophoneTest> makeMicrophoneTest(Dictation& controller, CaptureController& capture) {
  MicrophoneTest::Hooks hooks;
  hooks.resolveInput = [&capture] { return capture.resolveInput(); };
  hooks.mayStart = [&controller] {
    // All three have to hold: settings may change now, this is no preview run, and the system is
    // not suspended. They are read at each attempt, because the first and the last change while
    // the application runs.
    return controller.canChangeSettings() && !controller.isPreview() && !controller.lifecycle.systemSuspended;
  };
  hooks.showStatus = statusOf(controller);
  hooks.settingsChanged = [&controller] {
    // The windows are wired after the test is made, so the slot may still be empty; then there is
    // no settings window to bring up to date.
    if (controller.services.windows.syncSettings) controller.services.windows.syncSettings();
  };
  return std::make_unique<MicrophoneTest>(controller.diag, controller.clock(), std::move(hooks));
}

std::unique_ptr<FailedRecordings> makeFailedRecordings(Dictation& controller) {
  // A preview run works on a root of its own, so listing or changing kept recordings there does
  // not touch those in the user's data folder. The root is chosen once, when the part is made.
  const auto root =
      controller.isPreview() ? controller.recovery.previewRoot() : recoveredAudioRoot(controller.paths.data());
  FailedRecordings::Context context{controller.diag, controller.clock(), controller.recovery, root,
                                    [&controller] { return controller.checks.testing; }};
  return std::make_unique<FailedRecordings>(std::move(context));
}

// Launch and the hourly heartbeat: expired kept recordings and history entries
// go. Preview runs keep the user's files as they are.
void wireRetention(Dictation& controller) {
  controller.services.retention.pruneLocalRetention = [&controller] {
    if (controller.isPreview()) return;
    // One reading of the clock serves both the history and the recordings, so everything in a pass
    // is aged against the same moment.
    const platform::WallTime now = controller.clock().wallNow();
    const auto root = recoveredAudioRoot(controller.paths.data());
    // The history side takes the time as seconds in a double, so 1500 milliseconds after the epoch
    // becomes 1.5. The callback refers to the local root, so it may run only during this call and
    // must not be kept. The records it gets back are dropped; the call is made for its effect on
    // the folder.
    applyLocalRetention(controller.historyURL(), std::chrono::duration<double>(now.time_since_epoch()).count(),
                        [&controller, &root, now] { managedRecoveryRecords(root, now, controller.diag); });
  };
}

void wireCapture(Dictation& controller, CaptureController& capture, MicrophoneTest& microphoneTest) {
  auto& services = controller.services.capture;
  services.availableMicrophones = [] {
    std::vector<InputDeviceEntry> entries;
    // Only the identity and the name are copied, so users of the service do not depend on the
    // capture's own type. With no inputs the list is empty.
    for (const auto& choice : MicrophoneChoice::available()) entries.push_back({choice.uid, choice.name});
    return entries;
  };
  services.rememberMicrophoneName = [&capture](const std::string& uid, const std::string& name) {
    capture.rememberMicrophoneName(uid, name);
  };
  services.forgetSilentInputs = [&capture] { capture.forgetSilentInputs(); };
  // Three limits that are easy to mix up: the limit for a take, the raw value of the chosen
  // preset, and the limit of the capture itself. Each slot asks the capture anew, so a change of
  // setting shows at the next call.
  services.recordingLimitSeconds = [&capture] { return capture.takeLimit(); };
  services.recordingPresetSeconds = [&capture] { return rawValue(capture.recordingLimit()); };
  services.captureLimitSeconds = [&capture] { return capture.captureLimit(); };
  services.migrateRecordingLimit = [&controller] { RecordingLimits::migrate(controller.preferences); };
  services.microphoneTestActive = [&microphoneTest] { return microphoneTest.active(); };
}

// ---- Media control ----

std::unique_ptr<MacDictationMedia> makeMedia(Dictation& controller) {
  MacDictationMediaHooks hooks;
  // Work handed over by the media part is queued on the main loop and runs on a later turn, not
  // inside the call that posted it.
  hooks.postToMain = [](std::function<void()> work) { platform::RunLoop::main().async(std::move(work)); };
  auto media = std::make_unique<MacDictationMedia>(std::move(hooks));
  // The reference is taken before ownership is returned. Moving the unique_ptr does not move the
  // object, so the status slot stays valid for as long as the assembly keeps the media part.
  MacDictationMedia& facade = *media;
  controller.services.media.pauseMediaEnabled = [&controller] {
    return MacDictationMedia::pauseMediaEnabled(processConstants().mediaControlCompiled,
                                                controller.preferences.storedBool("pauseMedia"));
  };
  controller.services.media.status = [&facade] { return facade.status(); };
  return media;
}

// ---- Update check ----

std::unique_ptr<UpdateWiring> makeUpdates(Dictation& controller, const AssemblyOptions& options) {
  UpdateWiringInputs inputs{controller.preferences};
  inputs.log = &controller.diag;
  inputs.clock = &controller.clock();
  // A take counts as active while it records and also while it waits on the worker, so the span
  // between stopping and the result is covered.
  inputs.isTakeActive = [&controller] { return controller.recording() || controller.child(); };
  inputs.bundleVersion = UpdateWiring::mainBundleVersion();
  // The live fetch has to be asked for in the options, and a preview run overrides it. Asking for
  // live in a preview therefore still gives the preview kind.
  const bool live = options.updateFetch == AssemblyOptions::UpdateFetch::live && !controller.isPreview();
  inputs.runKind = live ? UpdateRunKind::normal : UpdateRunKind::preview;
  inputs.openSettingsOnPage = [&controller](std::string_view page) {
    const auto& windows = controller.services.windows;
    // The requested page is preferred. If only the plain slot is filled, settings open without
    // going to that page, and with neither filled nothing happens.
    if (windows.showSettingsPage) return windows.showSettingsPage(std::string(page));
    if (windows.showSettings) windows.showSettings();
  };
  return std::make_unique<UpdateWiring>(std::move(inputs));
}

void wireUpdates(Dictation& controller, AppAssembly& assembly) {
  controller.services.updates.startUpdateChecks = [&assembly] { assembly.updates().startUpdateChecks(); };
  controller.services.updates.checkForUpdatesFromMenu = [&assembly] {
    assembly.updates().checkForUpdatesFromMenu();
  };
  controller.registerAction("checkForUpdatesFromMenu", [&assembly] { assembly.updates().checkForUpdatesFromMenu(); });
}

// The desktop's consent to typing, which setup and Settings read; their
// "Ask again" asks anew.
void wireTypingConsent(Dictation& controller, LentKeyboard& keyboard) {
  controller.services.target.typingConsent = [&keyboard] { return keyboard.consent(); };
  controller.services.target.askTypingConsentAgain = [&controller, &keyboard] {
    // The log line comes before the question is asked again, because "was" has to name the state
    // that the new request may replace.
    controller.diag.log(DiagnosticLevel::info, "paste", "remote-desktop-ask-again",
                        {{"was", DiagnosticValue::s(TypingConsent::nameOf(keyboard.consent().state))}});
    keyboard.askAgain();
  };
  // The action takes a copy of the function just stored in the slot, so the slot has to be filled
  // first. Filling it with another function later would not change the action.
  controller.registerAction("askTypingConsentAgain", controller.services.target.askTypingConsentAgain);
}

// Each answer of the desktop goes in the log and redraws setup and Settings.
void followTypingConsent(Dictation& controller, AppAssembly& assembly, LentKeyboard& keyboard) {
  // This callback uses settings and setup without asking whether they exist, so it may be attached
  // only after both are made. That is why assembly does it near the end, apart from
  // wireTypingConsent.
  keyboard.follow([&controller, &assembly](const TypingConsent& consent) {
    // A refusal is logged as a warning and any other state as information, with the reason beside
    // it in both cases.
    controller.diag.log(consent.refused() ? DiagnosticLevel::warn : DiagnosticLevel::info, "paste", "remote-desktop",
                        {{"state", DiagnosticValue::s(TypingConsent::nameOf(consent.state))},
                         {"why", DiagnosticValue::s(consent.why)}});
    assembly.settings().window().registry().runSyncSteps(SettingsSyncStep::pageExtras);
    // Setup may have no window at the moment; then there is nothing to draw again.
    if (SetupWindowPort* window = assembly.setup().window()) window->render();
  });
}

}  // namespace

std::unique_ptr<AppAssembly> assembleApplication(Dictation& controller, platform::Keyboard& keyboard,
                                                 AssemblyOptions options) {
  auto assembly = std::make_unique<AppAssembly>();
  // Callbacks keep this reference beyond the function. It stays good because the assembly lives on
  // the heap and only its owner changes on return.
  AppAssembly& a = *assembly;
  a.endedRunsRoot_ = options.endedRunsRoot;
  a.shortcuts_ = makeShortcuts(controller, a, keyboard);
  wireShortcuts(controller, *a.shortcuts_, keyboard);
  // The portal wiring takes the shortcuts by reference and so follows them. With no bus in the
  // options it stays null, which the bindAtDesktop hook allows for.
  if (options.shortcutsPortalBus) {
    // The Shortcut page shows the desktop's key once it answers.
    a.portalShortcuts_ = std::make_unique<PortalShortcutsWiring>(*options.shortcutsPortalBus, *a.shortcuts_,
                                                                 controller.diag, [&a] {
      if (a.hasSettings()) a.settings().window().registry().runSyncSteps(SettingsSyncStep::shortcutRow);
    });
  }

  // The engine comes before the models, the session and setup, which all take it by reference.
  a.engine_ = makeEngine(controller, options);
  wireEngine(controller, *a.engine_);

  a.capture_ = makeCapture(controller);
  a.microphoneTest_ = makeMicrophoneTest(controller, *a.capture_);
  wireCapture(controller, *a.capture_, *a.microphoneTest_);
  a.failedRecordings_ = makeFailedRecordings(controller);
  wireRetention(controller);
  // The models need both the engine and the microphone test. Once wireModels has run, hooks that
  // fell back to a default until now can find the models' services.
  a.models_ = makeModels(controller, *a.engine_, *a.microphoneTest_);
  wireModels(controller, *a.models_, *a.engine_);

  a.confirmation_ = std::make_unique<PasteConfirmation>(controller);
  EngineWorker& engine = *a.engine_;
  // The confirmation asks the engine and not the preference, so it follows the same answer the
  // engine uses, including the engine's own fallback.
  a.confirmation_->punctuationEnabled = [&engine] { return engine.punctuationEnabled(); };
  // The delivery works through the confirmation, so the confirmation is made first and, in the
  // destructor, released after it.
  a.delivery_ = std::make_unique<TextDelivery>(controller, *a.confirmation_);
  PasteConfirmation& confirmation = *a.confirmation_;
  controller.services.take.copyLastTranscript = [&confirmation] { confirmation.copyLastTranscript(); };
  // At the exit a result's history entry is saved before the log's last line.
  TextDelivery& delivery = *a.delivery_;
  // The order of these steps matters at exit. A pending result is delivered first, since it may
  // start a paste; then the delivery settles. Only after that is the paste confirmed and the
  // pasteboard restored, as restoring earlier could take the text away before the paste has read
  // it.
  controller.services.take.restorePasteboardNow = [&confirmation, &delivery] {
    delivery.deliverPendingNow();
    delivery.settleAfterPaste();
    // A paste still awaiting its request gets its window, so a sure one is restored.
    if (confirmation.awaitingPaste()) {
      // The main loop keeps turning during this wait, so the request can still arrive. The wait
      // ends as soon as it does, or after witnessWindow at the latest, so the exit cannot hang
      // here.
      platform::RunLoop::main().runUntil([&confirmation] { return !confirmation.awaitingPaste(); },
                                         PasteConfirmation::witnessWindow);
    }
    confirmation.settlePasteNow();
    confirmation.restoreNow();
    confirmation.handOverAtExit();
  };

  TakeSession::Options sessionOptions;
  sessionOptions.temporaryRoot = options.temporaryRoot;
  MicrophoneTest& microphoneTest = *a.microphoneTest_;
  sessionOptions.microphoneTestActive = [&microphoneTest] { return microphoneTest.active(); };
  sessionOptions.stopMicrophoneTest = [&microphoneTest] {
    // Stopping is guarded, so the session may ask for it without first finding out whether a test
    // runs.
    if (microphoneTest.active()) microphoneTest.stop();
  };
  // This is a pointer into the confirmation, not a copy. The session has to go before the
  // confirmation, and the destructor keeps to that.
  sessionOptions.decodeMetrics = &confirmation.decodeMetrics;
  sessionOptions.previewRunning = [&controller] {
    const auto& running = controller.services.indicator.previewRunning;
    // The indicator is made after the session, so this slot is looked up at each call and an empty
    // one reads as no preview.
    return running && running();
  };
  // The models add their part to the options before the options are moved into the session;
  // anything set on sessionOptions afterwards would be lost.
  wireModelsIntoTake(sessionOptions, *a.models_);
  a.session_ = std::make_unique<TakeSession>(
      TakeSession::Parts{controller, *a.capture_, engine, *a.failedRecordings_, *a.delivery_},
      std::move(sessionOptions));
  a.session_->install();
  TakeSession& session = *a.session_;
  controller.services.take.longDictationSupported = [&session] { return session.supportsLongDictation(); };
  // A function is registered, not a number, so the status can show the latest finalization time
  // instead of the one at assembly.
  controller.runtimeStatus.provide("captureFinalizationSeconds",
                                   [&session] { return platform::Json(session.lastCaptureFinalizationSeconds()); });
  wireCalibrationActions(controller, *a.models_, *a.session_);

  a.indicator_ = makeIndicator(controller, *a.capture_, confirmation, *a.session_);
  a.media_ = makeMedia(controller);
  a.updates_ = makeUpdates(controller, options);
  wireUpdates(controller, a);
  SupportFacts supportFacts;
  // Support gets two narrow questions about the engine instead of the engine itself, and each is
  // answered at the time of asking.
  supportFacts.memoryPressureLevel = [&engine] { return engine.memoryPressureLevel(); };
  supportFacts.workerReady = [&engine] { return engine.workerReady(); };
  a.support_ = std::make_unique<SupportWiring>(controller, options.desktopFolder, std::move(supportFacts));
  a.support_->wire();
  if (options.lentKeyboard) wireTypingConsent(controller, *options.lentKeyboard);
  a.setup_ = makeSetup(controller, engine);
  // Setup exists only now, so the delivery made earlier gets its link to the practice field here.
  // With no window open the text is dropped.
  a.delivery_->insertSetupPractice = [&setup = *a.setup_](const std::string& text) {
    if (SetupWindowPort* window = setup.window()) window->insertPractice(text);
  };
  wireLifecycle(controller, a);
  a.settingsPages_ = std::make_unique<SettingsPagesWiring>(controller, a);
  // The text windows use the corrections owned by the settings pages, so the pages are made before
  // them and released after them.
  a.textWindows_ = std::make_unique<TextWindowsWiring>(controller, a.settingsPages_->corrections());
  a.textWindows_->wire();
  // Pages from the caller replace the whole built-in set. The built-in pages object is made in
  // either case, because the text windows depend on it.
  auto pages = options.settingsPages ? std::move(*options.settingsPages) : a.settingsPages_->slots();
  a.settings_ = std::make_unique<SettingsWiring>(controller, a, std::move(pages));
  a.settings_->wire();
  wireModelsIntoSettings(*a.models_, a);
  a.synthetic_ = makeSyntheticCheck(controller, *a.session_, confirmation);
  if (options.lentKeyboard) {
    // Kept so that the destructor can detach the callback attached in the next step. The keyboard
    // itself is lent and belongs to the caller.
    a.lentKeyboard_ = options.lentKeyboard;
    followTypingConsent(controller, a, *options.lentKeyboard);
  }
  return assembly;
}

void AppAssembly::setupShortcutChanged(const ShortcutSpec& spec) {
  // A shortcut change can arrive before setup is made, since the shortcuts are the first part.
  // Such a change is not stored here.
  if (!setup_) return;
  if (SetupWindowPort* window = setup_->window()) window->setShortcut(spec.json());
}

// The parts are released by explicit steps, so the order does not rest on how the members are
// declared. When adding a part, place it before everything it holds a reference to.
AppAssembly::~AppAssembly() {
  alive_.reset();
  // The consent callback refers to this assembly, its settings and its setup. The keyboard is lent
  // and may live longer, so the callback is removed before any of them goes.
  if (lentKeyboard_) lentKeyboard_->follow(nullptr);
  // The portal wiring refers to the shortcuts, which go last of all.
  portalShortcuts_.reset();
  settings_.reset();
  textWindows_.reset();
  settingsPages_.reset();
  quickControls_.reset();
  recoveryActions_.reset();
  setup_.reset();
  support_.reset();
  updates_.reset();
  // The session uses the capture, the engine, the kept recordings and the delivery, and points
  // into the confirmation, so it goes before all of them.
  session_.reset();
  synthetic_.reset();
  // The models were built on the engine and the microphone test, which are both still alive at
  // this step.
  models_.reset();
  indicator_.reset();
  media_.reset();
  delivery_.reset();
  confirmation_.reset();
  failedRecordings_.reset();
  microphoneTest_.reset();
  engine_.reset();
  capture_.reset();
  shortcuts_.reset();
}

}  // namespace tavrin
