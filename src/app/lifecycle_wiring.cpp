/*
 * Fills the controller's service slots with lambdas that reach the worker, the take session, the
 * capture, the shortcuts and the recovery actions. The parts that already exist are wired first;
 * the recovery actions and the quick controls are then built, stored in the assembly and wired
 * from there. The lambdas mostly capture references and ask the live object when called, so the
 * controller and the assembly's parts must outlive the calls made through these slots. The sleep,
 * wake and memory observers are left behind as a hook for the controller to run, not installed
 * during the wiring.
 */
#include "app/lifecycle_wiring.h"

#include <algorithm>
#include <memory>

#include "capture/interrupted_takes.h"
#include "capture/long_capture_adoption.h"
#include "app/app_assembly.h"
#include "controller/history_clearing.h"
#include "controller/main_menu.h"
#include "controller/status_presenter.h"
#include "platform/desktop/workspace.h"
#include "platform/run_loop.h"
#include "platform/system_words.h"

namespace tavrin {

namespace {

// Each part is fetched from the assembly once and captured by reference, so the hooks stay bound
// to the objects that exist at wiring time. Replacing a part later would need its hooks to be set
// again.
void wireTermination(Dictation& controller, AppAssembly& assembly) {
  auto& hooks = controller.services.termination;
  TakeSession& session = assembly.session();
  EngineWorker& engine = assembly.engine();
  CaptureController& capture = assembly.capture();
  MicrophoneTest& microphoneTest = assembly.microphoneTest();
  // Asks whether the session holds an audio URL; neither the length nor the content of the file
  // plays a part.
  hooks.takeHasAudio = [&session] { return session.audioURL().has_value(); };
  hooks.peakLevel = [&capture] { return capture.peakLevel(); };
  hooks.keepCurrentClip = [&session] { return session.keepRecording().hint; };
  hooks.keepHeldResult = [&session] { session.keepHeldResult(); };
  hooks.giveUpRoomWaits = [&session] { session.giveUpRoomWaits(); };
  FailedRecordings& failed = assembly.failedRecordings();
  hooks.keepSessionRecording = [&failed] { failed.keepSessionAtQuit(); };
  hooks.workerStopping = [&engine] { return engine.shuttingDown(); };
  // What has to follow the worker's stop belongs in the completion, which is moved on to the
  // worker; the return of this hook alone doesn't tell that the worker has ended.
  hooks.stopWorker = [&engine](std::function<void()> completion) { engine.shutdownWorker(std::move(completion)); };
  hooks.removeInputListeners = [&capture] { capture.removeInputListeners(); };
  hooks.stopMicrophoneTest = [&microphoneTest] {
    if (microphoneTest.active()) microphoneTest.stop();
  };
}

// Sleep ends a take through the interruption (its audio kept), wake lets takes
// start again, and memory pressure goes to the worker's memory handling.
void installLifecycleObservers(Dictation& controller, AppAssembly& assembly) {
  auto& workspace = platform::Workspace::shared();
  // The workspace is shared by the whole process, so a notification could come after the assembly
  // has gone. Once the assembly's lifetime token is released, lock() gives null and the observers
  // return before they touch the captured references. The value of the bool is not read, just
  // whether it still exists.
  auto alive = std::weak_ptr<bool>(assembly.lifetime());
  auto& observers = controller.lifecycle.lifecycleObservers;
  observers.push_back(workspace.addObserver(platform::WorkspaceNotification::willSleep, [&controller, &assembly,
                                                                                         alive] {
    if (!alive.lock()) return;
    assembly.engine().systemWillSleep();
    // Logged before the take is interrupted, so "recording" and "busy" tell what sleep cut into
    // and not the state afterwards.
    controller.diag.log(DiagnosticLevel::info, "system", "sleep",
                        {{"recording", DiagnosticValue::b(controller.recording())},
                         {"busy", DiagnosticValue::b(controller.child())}});
    // Set before the interruption, so whatever runs as a result of it already sees the system as
    // suspended. The status key captureAvailable and the recovery actions' systemSuspended hook
    // read this same flag.
    controller.lifecycle.systemSuspended = true;
    assembly.session().interrupted(platform::SystemWords::say("Your Mac went to sleep"));
  }));
  observers.push_back(workspace.addObserver(platform::WorkspaceNotification::didWake, [&assembly, alive] {
    if (alive.lock()) assembly.engine().handleWake();
  }));
  assembly.engine().installMemoryPressureSource(controller.machine().sharedSource(), platform::RunLoop::main());
  assembly.capture().installInputListener();
}

// Long dictations and takes a crash or a kill left behind become kept
// recordings at launch; a long dictation that fails while the application
// runs is adopted the same way.
void wireAdoption(Dictation& controller, AppAssembly& assembly, std::optional<std::filesystem::path> endedRunsRoot) {
  FailedRecordings& failed = assembly.failedRecordings();
  // The clock is read when a folder is adopted, not when the adopter is set, so a dictation that
  // fails hours after launch gets its own time.
  failed.setAdopter([&controller](const std::filesystem::path& folder, const std::filesystem::path& root) {
    return adoptLongCapture(folder, root, controller.clock().wallNow(), controller.diag);
  });
  // endedRunsRoot is captured by value because the parameter ends with this function, while the
  // hook is called later.
  controller.services.capture.adoptInterruptedCaptures = [&controller, &failed, endedRunsRoot] {
    // One reading serves both sweeps, so all that is adopted in one call is given the same time.
    const auto now = controller.clock().wallNow();
    std::size_t adopted = adoptInterruptedCaptures(failed.root(), std::nullopt, now, controller.diag).size();
    // Without a root for ended runs this sweep is skipped. Both sweeps adopt into the failed
    // recordings' root and their counts are added: 2 interrupted captures and 1 take of an ended
    // run give 3.
    if (endedRunsRoot) adopted += adoptEndedRunTakes(*endedRunsRoot, failed.root(), now, controller.diag).size();
    return static_cast<int>(adopted);
  };
}

// The status document's keys that the worker, the capture and the shortcuts own.
void provideSubsystemStatus(Dictation& controller, AppAssembly& assembly) {
  using platform::Json;
  // The keys are given functions, not values, so each is worked out from the live object when it
  // is asked for and there is no stored copy to keep up to date.
  auto& status = controller.runtimeStatus;
  EngineWorker& engine = assembly.engine();
  DictationShortcuts& shortcuts = assembly.shortcuts();
  CaptureController& capture = assembly.capture();
  MicrophoneTest& microphoneTest = assembly.microphoneTest();
  PasteConfirmation& confirmation = assembly.confirmation();
  TextDelivery& delivery = assembly.delivery();
  platform::Clock& clock = controller.clock();
  // The order of the tests decides which state wins: a shutdown hides a take, and a take hides the
  // worker's own state. While recording with a ready worker the answer is "recording", not "warm".
  status.provide("memoryState", [&controller, &engine] {
    if (engine.shuttingDown()) return Json("unloading");
    if (controller.recording()) return Json("recording");
    if (controller.child()) return Json("transcribing");
    // A worker that exists but isn't ready counts as loading; "unloaded" is reached when there is
    // no worker at all.
    if (engine.worker()) return Json(engine.workerReady() ? "warm" : "loading");
    return Json("unloaded");
  });
  // -1 means that the worker has no idle start to report.
  status.provide("idleSinceUptime", [&engine] { return Json(engine.idleSince().value_or(-1)); });
  status.provide("idleUnloadRemainingSeconds", [&engine, &clock] {
    const auto since = engine.idleSince();
    // Counts down 60 seconds from the idle start. Idle since 1000 gives 15 at 1045, and at 1070
    // the difference of -10 is raised to 0, so a negative answer can only be the -1 for "not
    // idle". The 60 is written here and not asked of the engine.
    return since ? Json(std::max(0.0, *since + 60 - clock.now())) : Json(-1);
  });
  status.provide("unloadCooldownUntilUptime", [&engine] { return Json(engine.unloadCooldownUntil()); });
  status.provide("workerTreeReclaimed", [&engine] { return Json(engine.shutdownReclaimed()); });
  // Tells of the backup hot key alone; the global monitor is reported under the next key.
  status.provide("shortcutRegistered", [&shortcuts] { return Json(shortcuts.hasBackupHotKey()); });
  status.provide("rightCommandMonitorInstalled", [&shortcuts] { return Json(shortcuts.hasGlobalMonitor()); });
  status.provide("shortcutFlagsEvents", [&shortcuts] { return Json(shortcuts.shortcutFlagsEvents()); });
  status.provide("shortcutTaps", [&shortcuts] { return Json(shortcuts.shortcutTaps()); });
  status.provide("lastShortcutEventUptime", [&shortcuts] { return Json(shortcuts.lastShortcutEventUptime()); });
  status.provide("wakePreloadPending", [&engine] { return Json(engine.wakePreloadPending()); });
  status.provide("asrProfile", [&engine] { return Json(engine.asrProfile()); });
  status.provide("punctuationEnabled", [&engine] { return Json(engine.punctuationEnabled()); });
  status.provide("inputPeak", [&capture] { return Json(capture.peakLevel()); });
  status.provide("workerReady", [&engine] { return Json(engine.workerReady()); });
  status.provide("microphoneTestActive", [&microphoneTest] { return Json(microphoneTest.active()); });
  status.provide("memoryPressureActive", [&engine] { return Json(engine.memoryPressureActive()); });
  status.provide("memoryPressureLevel", [&engine] { return Json(engine.memoryPressureLevel()); });
  status.provide("captureAvailable", [&controller, &engine] {
    // A running take or an unloaded worker doesn't make this false; suspension and memory pressure
    // do.
    return Json(!controller.lifecycle.systemSuspended && !engine.memoryPressureActive());
  });
  status.provide("decode", [&confirmation] { return confirmation.decodeMetrics; });
  status.provide("lastEndAudioToPasteSeconds", [&delivery] { return Json(delivery.lastEndAudioToPaste()); });
  status.provide("workerWarmupSeconds", [&engine] { return Json(engine.warmupSeconds()); });
}

// The hooks ask the controller and the engine at the moment of an action, so a check made then
// sees the present state. The root passed in the context is the one the sweeps in wireAdoption
// adopt into, so these actions look where those recordings were put.
std::unique_ptr<RecoveryActions> makeRecoveryActions(Dictation& controller, AppAssembly& assembly) {
  EngineWorker& engine = assembly.engine();
  TakeSession& session = assembly.session();
  RecoveryActions::Context context{controller.diag, controller.clock(), controller.recovery, controller.preferences,
                                   assembly.failedRecordings().root()};
  RecoveryActions::Hooks hooks;
  hooks.showStatus = [&controller](const std::string& headline, const std::string& hint, StatusTone tone,
                                   const std::optional<std::string>& action) {
    controller.refresh(headline, hint, tone, action);
  };
  hooks.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  hooks.preview = [&controller] { return controller.isPreview(); };
  hooks.systemSuspended = [&controller] { return controller.lifecycle.systemSuspended; };
  hooks.memoryPressureActive = [&engine] { return engine.memoryPressureActive(); };
  // A retry goes through the same TakeSession that the termination hooks and the sleep observer
  // use, so quitting and sleep reach it as they reach a dictation.
  hooks.startRetry = [&session](const std::filesystem::path& audio) { session.retryFailedAudio(audio); };
  return std::make_unique<RecoveryActions>(std::move(context), std::move(hooks));
}

// The strings are the names by which the actions are looked up, so a menu item or button that uses
// one must change together with it.
void wireRecoveryActions(Dictation& controller, RecoveryActions& actions) {
  controller.services.capture.unresolvedRecoveryCount = [&actions] { return actions.unresolvedRecoveryCount(); };
  controller.registerAction("manageFailedAudio", [&actions] { actions.manageFailedAudio(); });
  controller.registerAction("retryLastSavedAudio", [&actions] { actions.retryLastSavedAudio(); });
  controller.registerAction("showRecoveredAudio", [&actions] { actions.showRecoveredAudio(); });
  controller.registerAction("showEmergencyAudio", [&actions] { actions.showEmergencyAudio(); });
  controller.registerAction("clearLocalHistory", [&controller] { clearLocalHistory(controller); });
}

// The plain click's popover and the main menu.
void wireQuickControls(Dictation& controller, QuickControls& quick) {
  auto& windows = controller.services.windows;
  windows.showQuickControls = [&quick] { quick.show(); };
  windows.closeQuickControls = [&quick] { quick.close(); };
  windows.quickControlsShown = [&quick] { return quick.shown(); };
  windows.refreshQuickControls = [&quick] { quick.refresh(); };
  // The menu is built when the hook runs, not during the wiring, and its items are aimed at the
  // presenter's target.
  windows.installMainMenu = [&controller] { MainMenu::install(MainMenu::build(&controller.presenter().target())); };
  // The main menu's Quit is sent to no target, as the application's own terminate.
  controller.registerAction("terminate", [&controller] { controller.quit(); });
}

}  // namespace

void wireLifecycle(Dictation& controller, AppAssembly& assembly) {
  wireTermination(controller, assembly);
  wireAdoption(controller, assembly, assembly.endedRunsRoot_);
  provideSubsystemStatus(controller, assembly);
  // Stored in the assembly before it is wired, because the registered actions keep a reference to
  // this very object. Assigning another one later would leave them pointing at the destroyed one.
  assembly.recoveryActions_ = makeRecoveryActions(controller, assembly);
  wireRecoveryActions(controller, *assembly.recoveryActions_);
  assembly.quickControls_ = std::make_unique<QuickControls>(controller);
  wireQuickControls(controller, *assembly.quickControls_);
  // Each run adds another pair of workspace observers, so the controller must call this once.
  controller.services.engine.installLifecycleObservers = [&controller, &assembly] {
    installLifecycleObservers(controller, assembly);
  };
}

}  // namespace tavrin
