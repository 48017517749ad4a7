// Launch: the ordered launch sequence, the single-instance check, the launch
// record, the Dock policy and open-at-login at launch, and reopening.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "controller/dictation.h"
#include "shortcut/dictation_shortcuts.h"
#include "capture/recovery_store.h"
#include "controller/instance_lock.h"
#include "controller/preference_kinds.h"
#include "controller/running_instance.h"
#include "controller/status_presenter.h"
#include "platform/desktop/login_item.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/workspace.h"
#include "platform/preferences_write_batch.h"
#include "support/diagnostics_system.h"

namespace tavrin {

namespace {

// The switch has no default, so a compiler can warn when a new status is added. The last return
// covers a value outside the enumeration.
std::string microphoneStatusToken() {
  switch (platform::MicrophonePermission::shared().status()) {
    case platform::MicrophoneAuthorization::notDetermined: return "not-determined";
    case platform::MicrophoneAuthorization::restricted: return "restricted";
    case platform::MicrophoneAuthorization::denied: return "denied";
    case platform::MicrophoneAuthorization::authorized: return "granted";
  }
  return "unknown";
}

// Process ids 41 and 97 give "41,97"; an empty list gives an empty string.
std::string joinPids(const std::vector<platform::RunningApplication>& apps) {
  std::string joined;
  for (const auto& app : apps) {
    if (!joined.empty()) joined += ",";
    joined += std::to_string(app.pid);
  }
  return joined;
}

}  // namespace

// The launch records a step's name before doing its work, so the last entry names the step that
// was running if the launch stops early.
void Dictation::step(const std::string& name) { launch.steps.push_back(name); }

// The lock and its error messages all take the folder from here, so the path a message names is
// the one that was tried.
std::filesystem::path Dictation::lockFolder() const { return paths.applicationFolder(); }

void Dictation::logAppConfig() {
  const auto& file = paths.configURL();
  if (!file) return;
  diag.log(DiagnosticLevel::info, "app", "config",
           {{"file", DiagnosticValue::s(file->string())}, {"layout", DiagnosticValue::s("development")}});
}

// The two reports are independent: a refused configuration file does not hide preferences that
// were set aside. For the preferences only the file name is logged, without its folder.
void Dictation::logRefusedFiles() {
  if (const auto& problem = paths.configProblem()) {
    diag.log(DiagnosticLevel::warn, "app", "config-ignored",
             {{"file", DiagnosticValue::s(problem->file)}, {"reason", DiagnosticValue::s(problem->reason)}});
  }
  const std::string setAside = preferences.setAsideReason();
  if (setAside.empty()) return;
  diag.log(DiagnosticLevel::warn, "app", "preferences-set-aside",
           {{"file", DiagnosticValue::s(preferences.filePath().filename().string())},
            {"reason", DiagnosticValue::s(setAside)}});
}

// Values no reader can use go before anything reads them, so their defaults
// hold; the file as it was is kept aside and the rest of its values stay.
void Dictation::setAsideUnusablePreferences() {
  // No unusable key means no write and no log line. Otherwise the launch goes on whether or not
  // the write succeeded, and the log says which it was.
  const auto keys = PreferenceKinds::unusable(preferences);
  if (keys.empty()) return;
  std::string names;
  for (const auto& key : keys) names += (names.empty() ? "" : ",") + key;
  const bool written = preferences.setAsideKeys(keys);
  diag.log(DiagnosticLevel::warn, "app", "preferences-set-aside",
           {{"file", DiagnosticValue::s(preferences.filePath().filename().string())},
            {"reason", DiagnosticValue::s("wrong-type")},
            {"keys", DiagnosticValue::s(names)},
            {"written", DiagnosticValue::b(written)}});
}

// On success the lock's descriptor is in launch.singletonLock. False has two meanings, told apart
// by launch.lockProblem: set, the lock could not be taken because of its folder or file; empty,
// another copy is running. The caller picks its message and exit status from that, so a new
// failure path must set the problem or leave it empty on purpose.
bool Dictation::acquireSingleton() {
  // Cleared first, or a problem from an earlier attempt would make a plain duplicate look like a
  // folder error.
  launch.lockProblem.reset();
  const auto attempt = acquireInstanceLock(lockFolder());
  using Outcome = InstanceLockAttempt::Outcome;
  const std::string folderText = "can't write the data folder " + lockFolder().string() + ": ";
  switch (attempt.outcome) {
    case Outcome::directoryUnavailable: {
      systemNote("Vemo Dictation singleton directory unavailable: %s", attempt.errorDescription.c_str());
      diag.log(DiagnosticLevel::error, "app", "singleton", {{"result", DiagnosticValue::s("directory-unavailable")}});
      // The failing part is named only when it differs from the folder itself. For a folder /a/b/c
      // that fails at /a/b, the sentence reads "can't write the data folder /a/b/c: /a/b: " and
      // then the error; if /a/b/c itself fails, its path is not repeated.
      const bool partFailed = !attempt.failedAt.empty() && attempt.failedAt != lockFolder();
      launch.lockProblem = LockProblem{
          folderText + (partFailed ? attempt.failedAt.string() + ": " : "") + attempt.errorDescription, 1};
      return false;
    }
    case Outcome::openFailed: {
      systemNote("Vemo Dictation singleton lock open failed: %d", attempt.error);
      diag.log(DiagnosticLevel::error, "app", "singleton",
               {{"result", DiagnosticValue::s("lock-open-failed")}, {"errno", DiagnosticValue::i(attempt.error)}});
      // A linked lock file is refused as a duplicate is; anything else is the folder's fault.
      const auto file = lockFolder() / kInstanceLockFileName;
      // ELOOP is the error for a symbolic link met where none may be followed. The exit status is
      // 0, as for a duplicate, but the problem is set, so the user is told about the link and not
      // that another copy runs. Other open errors exit with 1.
      if (attempt.error == ELOOP) {
        launch.lockProblem =
            LockProblem{"the instance lock " + file.string() + " is a symbolic link, which is never followed", 0};
      } else {
        launch.lockProblem =
            LockProblem{folderText + file.filename().string() + ": " + std::strerror(attempt.error), 1};
      }
      return false;
    }
    // The problem stays empty here, which is how the caller knows to report a running copy and
    // exit with 0.
    case Outcome::lockHeld:
      systemNote("Vemo Dictation already running or singleton lock unavailable; new instance exits (errno %d)",
                 attempt.error);
      diag.log(DiagnosticLevel::warn, "app", "duplicate-launch",
               {{"reason", DiagnosticValue::s("lock-held")}, {"errno", DiagnosticValue::i(attempt.error)}});
      return false;
    case Outcome::acquired:
      break;
  }
  // Holding the lock is not enough: a process with the same bundle identifier also counts as a
  // running copy, whether or not it holds this lock.
  if (duplicateBundleRunning(attempt.descriptor)) return false;
  // Stored only after both tests have passed; on a duplicate the descriptor is already closed.
  launch.singletonLock = attempt.descriptor;
  return true;
}

// Takes over the descriptor when it returns true, and closes it before returning. On false the
// descriptor stays open and still belongs to the caller, so the caller must not close it after a
// true result.
bool Dictation::duplicateBundleRunning(int descriptor) {
  auto others = platform::Workspace::shared().runningApplications(bundleIdentifier());
  const int self = static_cast<int>(::getpid());
  // This process can be in the list under its own identifier, and would otherwise count as its own
  // duplicate.
  std::erase_if(others, [&](const platform::RunningApplication& app) { return app.pid == self; });
  if (others.empty()) return false;
  systemNote("Vemo Dictation duplicate bundle process detected (%s); new instance exits", joinPids(others).c_str());
  diag.log(DiagnosticLevel::warn, "app", "duplicate-launch",
           {{"reason", DiagnosticValue::s("bundle-running")}, {"count", DiagnosticValue::i(others.size())}});
  ::close(descriptor);
  return true;
}

// Gathers the settings in force, machine facts, paths and permissions for the launch record. It
// reads stored preferences, so it has to run after the unusable ones are set aside and the
// migrations are done. Services that are not set give fallbacks: 0 displays, an "unknown" profile,
// a 30 second limit.
DiagnosticFields Dictation::launchFields() const {
  const bool alternative = preferences.boolForKey("alternativeShortcut");
  // Only whether this is empty reaches the record, as "system-default" or "custom"; the identifier
  // itself is not logged.
  const std::string micUID = storedText("microphoneUID").value_or("");
  const std::string engineConfig = paths.engineConfig();
  const auto& models = services.models;
  // The model service decides when it is set, then a stored preference, then the way the program
  // was started. With neither of the first two, a bundle started without --punctuation-check gives
  // false, while a run outside a bundle gives true.
  const bool punctuation = models.punctuationEnabled ? models.punctuationEnabled()
                           : preferences.contains("punctuationEnabled")
                               ? preferences.boolForKey("punctuationEnabled")
                               : (!paths.bundleMode() || hasArgument("--punctuation-check"));
  using V = DiagnosticValue;
  const platform::SystemFactsSource& machine = machine_.source();
  return {
      {"version", V::s(appVersionFromInfo())},
      {"build", V::s(buildMarker())},
      {"macos", V::s(DiagnosticsSystem::macOSVersion(machine))},
      {"model", V::s(DiagnosticsSystem::model(machine))},
      {"chip", V::s(DiagnosticsSystem::chip(machine))},
      {"rosetta", V::b(DiagnosticsSystem::translated(machine))},
      {"ram_gb", V::i(DiagnosticsSystem::ramGB(machine))},
      {"displays", V::i(services.indicator.displays ? services.indicator.displays() : 0)},
      {"memory_policy", V::s(std::string(rawValue(memoryPolicy())))},
      {"language", V::s(language())},
      {"script", V::s(scriptMode())},
      {"asr_profile", V::s(models.asrProfile ? models.asrProfile() : "unknown")},
      {"punctuation", V::b(punctuation)},
      {"recording_limit_s", V::i(services.capture.recordingPresetSeconds ? services.capture.recordingPresetSeconds() : 30)},
      {"shortcut", V::s(primaryShortcut().logName())},
      {"backup_shortcut", V::s(DictationShortcuts::backupNameFor(alternative))},
      {"pause_media", V::b(pauseMediaEnabled())},
      {"text_rules", V::b(preferences.boolForKey("textRulesEnabled"))},
      {"history", V::b(historyEnabled())},
      {"microphone", V::s(micUID.empty() ? "system-default" : "custom")},
      {"builtin_mic_with_bluetooth", V::b(preferences.boolOr("builtInMicWithBluetooth", true))},
      {"python", V::s(paths.python())},
      {"worker", V::s(paths.worker())},
      {"engine_config", V::s(engineConfig.empty() ? "none" : engineConfig)},
      {"data", V::s(paths.data())},
      {"perm_mic", V::s(microphoneStatusToken())},
      {"perm_accessibility", V::b(platform::AccessibilityTrust::shared().isProcessTrusted())},
      {"pid", V::i(::getpid())},
  };
}

// A regular application has a Dock icon and a menu bar; an accessory one has neither, though it
// can still show windows.
void Dictation::applyDockPolicy() {
  platform::Application::shared().setActivationPolicy(showInDock() ? platform::ActivationPolicy::regular
                                                                   : platform::ActivationPolicy::accessory);
}

// The test is whether the key exists, not its value. Outside a bundle the key is not written, so
// the first launch from a bundle still registers the login item.
void Dictation::enableOpenAtLoginOnce() {
  if (!paths.bundleMode()) return;
  if (preferences.contains("openAtLoginSet")) return;
  try {
    platform::LoginItem::mainApp().registerItem();
    diag.log(DiagnosticLevel::info, "app", "open-at-login", {{"enabled", DiagnosticValue::b(true)}});
  } catch (const std::exception& error) {
    diag.log(DiagnosticLevel::warn, "app", "open-at-login-failed",
             {{"error", DiagnosticValue::s(DiagnosticsLog::redact(error.what()))}});
  }
  // Set after success and failure alike. A failed registration is not tried again at each launch,
  // and a user who later turns the login item off does not find it turned on again.
  preferences.set("openAtLoginSet", true);
}

// Runs the launch in a fixed order. The lock comes first, so a second copy leaves before it
// changes preferences or recordings the first one uses. A preview skips the lock, the folder, the
// model migrations and the launch record, and returns before the shortcuts, the engine and the
// heartbeat start.
void Dictation::applicationDidFinishLaunching() {
  // Calling an empty std::function throws, so a service that was not set is passed over.
  auto call = [](const std::function<void()>& slot) {
    if (slot) slot();
  };
  if (!preview_) {
    step("acquire-singleton");
    if (!acquireSingleton()) {
      // Said as what it is: another copy runs, or the lock's folder can't be written.
      const auto& problem = launch.lockProblem;
      // Exactly one of the two messages applies: a lock problem brings its own sentence, and no
      // problem means another copy is running.
      if (problem && services.instance.lockUnavailable) services.instance.lockUnavailable(problem->sentence);
      if (!problem) call(services.instance.alreadyRunning);
      // Flushed before the exit so that the log lines about the refusal are written first. The
      // return below keeps the rest of the launch from running if exitProcess comes back.
      diag.flushSync();
      platform::AppLifecycle::shared().exitProcess(problem ? problem->exitStatus : 0);
      return;
    }
    call(services.instance.acquired);
    step("create-data-folder");
    std::string ignored;
    makePrivateFolders(paths.data(), ignored);
  }
  if (!preview_) {
    step("preference-kinds");
    setAsideUnusablePreferences();
  }
  // The first launch stores several defaults and migrations: one write for all.
  platform::PreferencesWriteBatch launchWrites(preferences);
  step("clear-stale-diagnostics");
  clearStaleDiagnostics();
  step("resolved-recoveries");
  pruneResolvedRecoveryAudio(preferences);
  step("migrate-recording-limit");
  call(services.capture.migrateRecordingLimit);
  if (!preview_) {
    step("migrate-modes");
    call(services.models.migrateModes);
    step("support-clock");
    call(services.support.startSupportClock);
    step("adopt-interrupted-captures");
    if (services.capture.adoptInterruptedCaptures) {
      launch.interruptedRecordings = services.capture.adoptInterruptedCaptures();
    }
  }
  step("apply-appearance");
  applyAppearance();
  // "Ready" needs the lock, the migrated settings and the adopted recordings
  // (its hint counts them); the record, the desktop's pieces, the settings
  // write and the status item's window come after it.
  step("ready-status");
  refresh("Ready", readyHint(), StatusTone::ready);
  if (!preview_) {
    step("launch-record");
    auto fields = launchFields();
    fields.emplace_back("interrupted_recordings", DiagnosticValue::i(launch.interruptedRecordings));
    diag.log(DiagnosticLevel::info, "app", "launch", fields);
    logAppConfig();
    logRefusedFiles();
    step("dock-policy");
    applyDockPolicy();
    step("main-menu");
    call(services.windows.installMainMenu);
    step("open-at-login");
    enableOpenAtLoginOnce();
  }
  // Ends the batch by hand instead of at the end of the method, so the stored defaults and
  // migrations do not wait for the status item and all that follows. The open-at-login flag is set
  // just before, to be part of the same write.
  launchWrites.end();
  step("status-item");
  presenter_->createStatusItem();
  step("hot-key-handler");
  call(services.shortcuts.installHotKeyHandler);
  step("configure-indicator");
  call(services.indicator.configure);
  if (preview_) {
    step("preview-status");
    refresh("Preview only", "Microphone and shortcuts are off", StatusTone::ready);
    // With --settings-preview the settings window is shown; without it, the indicator and the
    // sounds are previewed.
    call(hasArgument("--settings-preview") ? services.windows.showSettings : services.windows.previewIndicatorAndSounds);
    return;
  }
  launchOutsidePreview();
}

// The part of the launch that a preview must not reach, since it registers shortcuts, may start
// the worker and sets the repeating timer. It relies on the lock being held and the preferences
// being migrated.
void Dictation::launchOutsidePreview() {
  auto call = [](const std::function<void()>& slot) {
    if (slot) slot();
  };
  step("register-shortcuts");
  call(services.shortcuts.registerShortcut);
  step("prune-retention");
  // This also stamps the retention time, so the first heartbeat does not prune a second time.
  pruneLocalRetention();
  step("lifecycle-observers");
  call(services.engine.installLifecycleObservers);
  step("prewarm");
  // The worker is started early only under the warm policy, with an installed engine and without
  // --no-prewarm. Otherwise this step does nothing.
  if (memoryPolicy() == MemoryPolicy::warm && paths.engineInstalled() && !hasArgument("--no-prewarm")) {
    diag.log(DiagnosticLevel::info, "model", "load", {{"reason", DiagnosticValue::s("launch")}});
    call(services.engine.startWorker);
  }
  step("key-monitors");
  call(services.shortcuts.installKeyMonitors);
  step("synthetic-check");
  checks.syntheticPending = hasArgument("--synthetic-check");
  step("calibration");
  // Arms one sample and shows it as the status. The permission step comes later, so a missing
  // permission has the last word on the status line.
  if (hasArgument("--arm-calibration")) {
    checks.calibrationArmed = true;
    take.setOutcome(TakeOutcome::calibrationArmed);
    refresh("Calibration sample armed", primaryShortcut().tapPhrase() + " to record one sample", StatusTone::busy);
  }
  step("permission-hints");
  const bool trusted = platform::AccessibilityTrust::shared().isProcessTrusted();
  const bool micAuthorised =
      platform::MicrophonePermission::shared().status() == platform::MicrophoneAuthorization::authorized;
  // At most one problem is shown, and typing goes first: with both permissions missing the user
  // sees the typing message. The microphone message needs typing to be allowed already. Nothing is
  // requested here; only the status changes.
  if (trusted && !micAuthorised) {
    refresh("Tavrin can't hear you yet", "Click here to allow the microphone", StatusTone::problem, "permissions");
  } else if (!trusted) {
    refresh("Tavrin can't type yet", "Click here to allow typing", StatusTone::problem, "permissions");
  }
  step("setup-check");
  call(services.setup.launchSetupCheck);
  step("update-checks");
  call(services.updates.startUpdateChecks);
  step("heartbeat");
  // Started last, so the first beat finds the shortcuts, the engine and the retention time already
  // set up.
  installHeartbeat();
}

// The old timer is stopped before a new one is made, so a second call leaves one heartbeat and not
// two. The callback holds a bare this, so the timer must not fire once the controller is gone.
void Dictation::installHeartbeat() {
  launch.heartbeat.invalidate();
  launch.heartbeat = platform::RunLoop::main().scheduleRepeating(heartbeatInterval, [this] {
    heartbeat();
  });
}

bool Dictation::reopenShowsSetup() const { return !preview_ && RunningInstance::opensSetup(paths); }

// Setup comes before settings and opens even when other windows are visible; settings open only
// when none is. While setup is needed, settings are not opened in its place, even if no setup
// window is provided. Each path returns true, and a preview opens nothing.
bool Dictation::applicationShouldHandleReopen(bool hasVisibleWindows) {
  if (preview_) return true;
  if (reopenShowsSetup()) {
    if (services.windows.presentSetupWindow) services.windows.presentSetupWindow();
    return true;
  }
  if (!hasVisibleWindows && services.windows.showSettings) services.windows.showSettings();
  return true;
}

}  // namespace tavrin
