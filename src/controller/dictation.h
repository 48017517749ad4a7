// Dictation: the one controller object of the application and its delegate.
// It owns the application's state (grouped by role in the structs of
// dictation_state.h, the take's record and the kept recordings) and runs on
// the main thread. Its operations live in files named after it by role:
// launch and the instance lock, preferences, local diagnostics and
// permissions, the status line, the status item and menu, termination.
// Subsystems never receive it: the composition root hands each one narrow
// hooks built from it. Operations of neighbours are reached through
// `services`, one struct per neighbour; a slot that is not wired does nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/controller_services.h"
#include "capture/recovery_state.h"
#include "controller/dictation_state.h"
#include "controller/runtime_status.h"
#include "controller/standing_problems.h"
#include "controller/take_state.h"
#include "engine/memory_policy.h"
#include "controller/status_menu.h"
#include "foundation/status_tone.h"
#include "foundation/diagnostics_log.h"
#include "foundation/dictation_paths.h"
#include "foundation/errors.h"
#include "platform/desktop/app_lifecycle.h"
#include "platform/desktop/pasteboard.h"
#include "platform/ui/application.h"
#include "platform/json.h"
#include "foundation/display_session.h"
#include "platform/machine_facts.h"
#include "platform/preferences.h"
#include "shortcut/shortcut_spec.h"
#include "platform/thread_checker.h"

namespace tavrin {

class StatusPresenter;


class Dictation final : public platform::ApplicationDelegate {
  // Declared first: the stored state below is built from them.
  std::vector<std::string> arguments_;
  platform::Clock* clock_;
  bool preview_;

 public:
  static constexpr const char* fallbackBundleIdentifier = "com.vemo.zavavazarodivu";
  static constexpr const char* previewDomainBase = "com.vemo.zavavazarodivu.settings-preview";
  static constexpr double heartbeatInterval = 2.0;
  static constexpr double exitLogWaitSeconds = 2.0;  // the longest quit waits on the log
  static constexpr const char* startFailedHeadline = "Couldn't start recording";

  // Seams for tests and self-tests; every empty one takes the process default.
  struct Options {
    std::optional<std::vector<std::string>> arguments;
    std::optional<DictationPaths> paths;
    DiagnosticsLog* log = nullptr;
    platform::Clock* clock = nullptr;
    std::optional<platform::Preferences> preferences;
    std::optional<platform::Json> bundleInfo;
    // Where the status line is also written for watchers (none: not written).
    std::optional<std::filesystem::path> statusFile;
    // The machine the run reads its facts from (none: the stand-in machine); only the
    // real desktop's start hands in the host.
    std::optional<platform::MachineFacts> machine;
    // The session's display protocol, as the start read it.
    DisplaySession displaySession = DisplaySession::x11;
  };

  Dictation();
  explicit Dictation(Options options);
  ~Dictation() override;
  Dictation(const Dictation&) = delete;
  Dictation& operator=(const Dictation&) = delete;

  // ---- Stored state, by role ----
  DictationPaths paths;
  StatusLineState statusLine;
  DeviceNameState devices;
  TakeState take;
  LifecycleState lifecycle;
  RecoveryState recovery{previewRecoveryRoot()};
  CheckFlags checks;
  LaunchState launch;
  PasteSpacingState pasteSpacing;
  SupportState support;
  platform::Preferences preferences;
  DiagnosticsLog& diag;
  DictationServices services;
  // The heartbeat's status document; subsystems provide the keys they own.
  RuntimeStatus runtimeStatus;

  // Observed properties: writes stamp `support.supportQuietSince` when work ends.
  bool recording() const { return recording_; }
  void setRecording(bool recording);
  bool child() const { return child_; }  // a transcription request is in flight
  void setChild(bool inFlight);

  // ---- Process facts ----
  const std::vector<std::string>& arguments() const { return arguments_; }
  bool hasArgument(const std::string& flag) const;
  platform::Clock& clock() const { return *clock_; }
  std::string bundleIdentifier() const;
  // The folder of the single-instance lock (and of the second start's socket).
  std::filesystem::path lockFolder() const;
  static bool previewOnly();  // the process arguments hold a preview flag
  static bool previewOnly(const std::vector<std::string>& arguments);
  static std::string previewDomain();  // once per process
  static std::string previewDomainFor(const std::vector<std::string>& arguments);
  bool isPreview() const { return preview_; }
  const std::optional<std::filesystem::path>& statusFile() const { return statusFile_; }
  // The machine's processor, memory and system, as the run's start chose them.
  const platform::MachineFacts& machine() const { return machine_; }
  DisplaySession displaySession() const { return displaySession_; }
  // The store a run uses: the preview domain in preview runs, else the standard one.
  static platform::Preferences preferencesFor(const std::vector<std::string>& arguments);
  static std::string appVersion();  // once per process, from the bundle information
  std::string appVersionFromInfo() const;
  // One text of the bundle information ("CFBundleShortVersionString", "CFBundleVersion"); "dev" when missing.
  std::string bundleInfoText(const std::string& key) const;
  // The bundle information the run uses (a test's, else the main bundle's).
  const platform::Json& bundleInformation() const;
  static const char* buildMarker();

  // ---- Launch (delegate) ----
  void applicationDidFinishLaunching() override;
  bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
  // Whether a reopen (a second start, a click on the app) brings setup rather than the settings.
  bool reopenShowsSetup() const;
  bool acquireSingleton();
  DiagnosticFields launchFields() const;
  // One line naming the app config a run loaded (a development override:
  // without one the program runs in the packaged layout); none without one.
  void logAppConfig();
  // One line for each start-up file that was refused: its name and why, never its contents.
  void logRefusedFiles();
  void setAsideUnusablePreferences();
  void applyDockPolicy();
  void enableOpenAtLoginOnce();

  // ---- Termination (delegate) ----
  void quit();
  platform::TerminateReply applicationShouldTerminate() override;
  void applicationWillTerminate() override;
  // Whether quitting now keeps the current take's audio.
  bool quitKeepsCurrentClip() const;
  static bool quitKeepsClip(bool recording, bool busy, float peak) { return busy || (recording && peak >= 0.03f); }
  // Asks before quitting would lose a recording kept only for this run; true: go on.
  bool confirmSessionAudioQuit();

  // ---- Preferences ----
  std::string language() const;
  void setLanguage(const std::optional<platform::Json>& representedObject);
  std::string scriptMode() const;
  void setScriptMode(const std::optional<platform::Json>& representedObject);
  MemoryPolicy memoryPolicy() const;
  void setMemoryPolicy(const std::optional<platform::Json>& representedObject);
  std::string appearanceChoice() const;
  void setAppearanceChoice(const std::string& choice);
  void applyAppearance();
  bool showInDock() const;
  void toggleShowInDock();
  bool openAtLogin() const;
  void toggleOpenAtLogin();
  bool canChangeSettings() const;
  bool historyEnabled() const;  // never in a preview run
  std::filesystem::path historyURL() const;
  // Where learned corrections are read and written: `correctionsOverride`
  // when set, else in a preview run a folder of the run's own under the
  // temporary folder (removed with the controller), else the data folder.
  std::filesystem::path correctionsURL() const;
  std::optional<std::filesystem::path> correctionsOverride;
  // Where share and copy actions put text: the override when set (self-tests
  // give a private board), else the general board; none in a preview run
  // without an override, so a preview never touches the user's clipboard.
  platform::Pasteboard* sharePasteboard() const;
  void setSharePasteboardOverride(platform::Pasteboard* board) { sharePasteboardOverride_ = board; }

  // ---- Local diagnostics, errors and permissions ----
  static const std::vector<std::string>& allowedRejections();
  void recordDiagnostic(LocalDiagnostic kind, platform::WallTime at,
                        const std::optional<std::string>& rejectionReason = std::nullopt);
  void clearStaleDiagnostics();
  platform::Json lastDiagnostic() const;
  std::string lastActivationRejection() const;
  double lastActivationRejectionTimestamp() const;
  void permissions();
  void askForMissingPermissions();
  static DomainError failure(const std::string& message);

  // ---- Shortcut texts ----
  ShortcutSpec primaryShortcut() const;
  std::string readyHint() const;
  // How the dictation key is pressed, "Tap Right Super", or the desktop's
  // binding that runs `tavrin --toggle`; in lower case to follow other words.
  std::string keyPhrase() const;
  std::string keyPhraseLower() const;
  // What pastes in the focused window: "Ctrl+V", a terminal's "Ctrl+Shift+V".
  std::string pasteKeys() const;

  // ---- Status line ----
  void refresh(const std::string& headline, const std::string& hint, StatusTone tone,
               const std::optional<std::string>& action = std::nullopt);
  void refresh();
  // A standing problem shows when held; a later status replaces it, but until
  // its holder clears it, it stands in for the idle "Ready" line.
  void holdProblem(ProblemHolder holder, const StatusBase& problem);
  void clearProblem(ProblemHolder holder);
  // Microphones came or went: a take that could not start for want of one no
  // longer stands once one is there.
  void microphonesChanged(bool anyMicrophone);
  void statusClicked();
  std::string statusWord() const;

  // ---- Status item and menu ----
  StatusPresenter& presenter() { return *presenter_; }
  void statusItemClicked();
  StatusMenuPlan buildStatusMenu() const;
  std::vector<MenuRow> modeMenu() const;
  // The language choices, the current one marked.
  std::vector<MenuRow> languageMenu() const;
  // Lists the inputs, remembers their names and gives the microphone submenu's rows.
  std::vector<MenuRow> microphoneRows();
  // The Microphone row's value: "System default" or the chosen input's name.
  std::string microphoneValue() const;
  void chooseMicrophone(const std::optional<std::string>& uid, const std::string& title);
  void setMicrophone(const std::string& uid, const std::string& name);
  std::string chosenMicrophoneName() const;
  static std::string notConnectedTitle(const std::string& name);
  void showHistory();

  // Whether takes pause other media now.
  bool pauseMediaEnabled() const { return services.media.pauseMediaEnabled && services.media.pauseMediaEnabled(); }
  // The 2-second heartbeat's work: key monitors, the idle-memory step,
  // retention about once an hour while idle, then the status document.
  void heartbeat();
  // Prunes the local retention and notes when.
  void pruneLocalRetention();
  std::filesystem::path runtimeStatusFile() const;
  // The system woke: takes may start again.
  void systemAwoke() { lifecycle.systemSuspended = false; }
  // A calibration take is over.
  void endCalibration() { checks.calibrationActive = false; }
  // A device name seen for a UID, for the microphone menu.
  void rememberDeviceName(const std::string& uid, const std::string& name) { devices.microphoneNames[uid] = name; }

  // ---- Take commands wired from other subsystems ----
  void toggle();
  void cancel();

  // Runs a named action (status actions and menu items name their operation).
  void perform(const std::string& action);
  // Adds or replaces a named action (other subsystems register theirs).
  void registerAction(const std::string& name, std::function<void()> action);

 private:
  std::optional<std::string> storedText(std::string_view key) const;
  void logSettingsChange(const std::string& key, const DiagnosticValue& value);
  void step(const std::string& name);
  void launchOutsidePreview();
  void installHeartbeat();
  // Renders one status line everywhere it is shown.
  void show(const StatusBase& line);
  bool duplicateBundleRunning(int descriptor);
  void registerBuiltInActions();
  void provideRuntimeStatus();
  static std::filesystem::path previewRecoveryRoot();
  std::filesystem::path previewCorrectionsFolder_;
  platform::Pasteboard* sharePasteboardOverride_ = nullptr;
  // The preview run's corrections go with the run (termination or the controller's end).
  void removePreviewCorrections();
  // So does its recovery store in the temporary folder, once no take can write to it.
  void removePreviewRecovery();

  platform::ThreadChecker mainThread_;  // main thread only: checked in debug builds
  std::optional<platform::Json> bundleInfo_;
  std::optional<std::filesystem::path> statusFile_;
  platform::MachineFacts machine_;
  DisplaySession displaySession_ = DisplaySession::x11;
  // Expires with the controller; late answers from other threads check it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool recording_ = false;
  bool child_ = false;
  std::map<std::string, std::function<void()>> actions_;
  std::unique_ptr<StatusPresenter> presenter_;
  StandingProblems problems_;
};

}  // namespace tavrin
