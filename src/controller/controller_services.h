// What the controller asks of its neighbours, one small struct per neighbour,
// each filled by the subsystem it names when the application is assembled
// (see `app/app_assembly`). A slot marked "at launch" is called once by the
// launch sequence (`Dictation::applicationDidFinishLaunching`) at the step of
// that name in `launch.steps`. An empty slot means that neighbour is not wired:
// the launch sequence still passes the step, and readers get the neutral
// answer named beside the slot.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/typing_consent.h"
#include "platform/desktop/running_application.h"
#include "platform/json.h"

namespace tavrin {

namespace platform {
class View;
}

struct InputDeviceEntry {
  std::string uid;
  std::string name;
};

// The global shortcut: hot keys and key monitors.
struct ShortcutServices {
  std::function<void()> installHotKeyHandler;  // at launch ("hot-key-handler")
  std::function<void()> registerShortcut;      // at launch ("register-shortcuts")
  std::function<void()> installKeyMonitors;    // at launch ("key-monitors")
  std::function<void()> heartbeat;             // repairs the key monitors every 2 s
  // Where the desktop's own binding of `tavrin --toggle` is the dictation key
  // (a Wayland session), how it is pressed ("Tap Right Super"); none or
  // nothing: the shortcut's own words.
  std::function<std::optional<std::string>()> desktopKeyPhrase;
};

// The capture: microphones, the recording limit and kept recordings.
struct CaptureServices {
  std::function<std::vector<InputDeviceEntry>()> availableMicrophones;  // none: empty
  std::function<void(const std::string& uid, const std::string& name)> rememberMicrophoneName;
  std::function<void()> forgetSilentInputs;
  std::function<int()> recordingLimitSeconds;  // the seconds an ordinary take records at most; none: 30
  std::function<int()> captureLimitSeconds;    // the seconds a take may record now; none: the recording limit
  std::function<int()> recordingPresetSeconds; // the long-dictation preset in force, in seconds; none: 30
  std::function<void()> migrateRecordingLimit; // at launch ("migrate-recording-limit")
  std::function<int()> unresolvedRecoveryCount;  // none: 0
  std::function<int()> adoptInterruptedCaptures;  // at launch ("adopt-interrupted-captures"): how many were adopted; none: 0
  std::function<bool()> microphoneTestActive;  // none: false; blocks settings changes
};

// The engine worker.
struct EngineServices {
  std::function<void()> startWorker;                // at launch ("prewarm") and on demand
  std::function<bool()> workerExists;               // none: false
  std::function<bool()> blocksSettings;             // none: false
  std::function<void()> installLifecycleObservers;  // at launch ("lifecycle-observers")
  std::function<void()> heartbeat;                  // the idle-memory step every 2 s
};

// The take: presses, cancel and the last transcript.
struct TakeServices {
  std::function<void()> toggle;
  std::function<void()> cancel;
  std::function<void()> copyLastTranscript;
  std::function<void()> restorePasteboardNow;  // at termination: a pending restore runs at once
  std::function<bool()> longDictationSupported;  // none: false
};

// The application a take's text goes to where X can't name it (a native
// Wayland window focused): the session's own answer, e.g. the compositor's.
struct TargetServices {
  // The focused application as the session tells it; none (or an empty slot): nothing tells, the target is unknown.
  std::function<std::optional<platform::RunningApplication>()> sessionFront;
  // The chord that pastes in the focused window, in the desktop's words (a
  // terminal's differs); none: the platform's paste keys.
  std::function<std::string()> pasteKeys;
  // What the desktop said about lending its keyboard for the paste chord;
  // none: it types without asking.
  std::function<TypingConsent()> typingConsent;
  // Drops a consent that was refused (or is still asked) and asks the
  // desktop again, which shows its dialog again; none: nothing to ask.
  std::function<void()> askTypingConsentAgain;
};

// Windows of later subsystems: settings, quick controls, history, setup.
struct WindowServices {
  std::function<void()> showSettings;
  std::function<void()> syncSettings;  // every control of the settings window from its source; none: nothing
  // An open settings window is built afresh and shows the named page; a closed one stays closed.
  std::function<void(const std::string& page)> reopenSettingsOn;
  std::function<void()> showLocalHistory;
  std::function<void()> showCorrectLast;
  std::function<void()> presentSetupWindow;
  std::function<bool()> setupAcceptsPractice;       // none: false; the setup window's practice field takes the take
  std::function<void()> showQuickControls;
  std::function<void()> closeQuickControls;
  std::function<bool()> quickControlsShown;         // none: false
  std::function<void()> installMainMenu;            // at launch ("main-menu")
  std::function<void()> previewIndicatorAndSounds;  // at launch ("preview-status"), previews only
  std::function<void()> refreshQuickControls;       // the status changed
  std::function<void()> showAbout;                  // settings on its About page; none: the settings
  std::function<void(const std::string& page)> showSettingsPage;  // settings on the page with this title
  // A press while the settings window is key opens its Try page; practice takes go into its field.
  std::function<bool()> settingsKey;                 // none: false
  std::function<bool()> settingsTryAcceptsPractice;  // none: false
  std::function<void()> openTryPageForPress;
  // A result counted uses of learned corrections: the settings list refills; none: nothing shows them.
  std::function<void()> correctionsUsed;
  // Shows the desktop's microphone settings; false when nothing here can. None: the desktop's own table.
  std::function<bool()> openMicrophoneSettings;
  // Why Permissions' Open… opened nothing, said in the settings window; none: the status line only.
  std::function<void(const std::string& sentence)> sayNothingOpened;
};

// Languages and the on-device language model.
struct ModelServices {
  std::function<std::vector<std::pair<std::string, std::string>>()> languageChoices;  // none: empty
  std::function<std::string()> languageName;                   // none: the language code
  std::function<std::optional<std::string>()> gemmaEndpoint;   // none: not configured
  std::function<std::string()> dictationStyle;                 // the writing mode; none: "default"
  std::function<void(const std::string& mode)> setStyle;
  std::function<void(platform::View* sender)> showLanguageMenu;  // pops the language menu up at the sender
  std::function<std::string()> editionName;  // "Tavrin Lite" or "Tavrin Pro"; none: "Tavrin Pro"
  std::function<void()> migrateModes;                           // at launch ("migrate-modes")
  std::function<void()> startManagedAI;                         // before every worker start
  std::function<std::string()> asrProfile;                      // none: "unknown"
  std::function<bool()> punctuationEnabled;                     // none: the stored preference
  // The on-device model's request fields, for the take's target and its answer to an ask-again.
  std::function<void(platform::Json& request, bool codeApp, bool clarify)> addModelFields;
  // The style a take with this target is sent with; none: "default".
  std::function<std::string(const std::optional<std::string>& targetBundleID)> requestStyle;
  // A download or an edition switch runs (the AI add-on, a language pack, a switch); none: false.
  std::function<bool()> downloadRunning;
};

// Media control around takes (compiled out of this build's application path).
struct MediaServices {
  std::function<bool()> pauseMediaEnabled;  // none: false
  std::function<std::string()> status;      // the runtime status line; none: empty
};

// The daily update check.
struct UpdateServices {
  std::function<void()> startUpdateChecks;        // at launch ("update-checks")
  std::function<void()> checkForUpdatesFromMenu;  // the app menu's "Check for Updates…"
};

// First-run setup.
struct SetupServices {
  std::function<void()> launchSetupCheck;  // at launch ("setup-check")
  std::function<void()> cancelRunners;     // at termination: every setup tool run ends first
  std::function<bool()> windowVisible;     // the setup window is on screen; none: false
  // What the first-run flow installed: its edition and whether with punctuation.
  std::function<std::optional<std::string>()> installedEdition;  // none: no edition
  std::function<bool()> installedPunctuation;                    // none: false
};

// Local data kept over time.
struct RetentionServices {
  std::function<void()> pruneLocalRetention;  // at launch ("prune-retention")
};

// The diagnostics export and the support prompt.
struct SupportServices {
  std::function<void()> startSupportClock;      // at launch ("support-clock")
  std::function<void()> scheduleSupportPrompt;  // the settings window and quick controls call it when shown
  std::function<bool()> exportingDiagnostics;   // none: false; the export button is disabled while true
};

// The floating indicator and the cues.
struct IndicatorServices {
  std::function<void()> configure;            // at launch ("configure-indicator")
  std::function<void()> update;               // at the end of every status refresh
  std::function<void()> forgetAttention;      // a refusal: the next attention notice shows even if it repeats
  std::function<void()> takeStarting;         // screen choice and start cue, as recording begins
  std::function<void()> takeStopped;          // the stop cue, as capture stops
  std::function<int()> displays;              // none: 0
  std::function<std::string()> sizeName;      // the pill's size in use; none: "compact"
  std::function<bool()> previewRunning;       // the indicator preview runs; blocks settings changes
  // The recording timer's text ("mm:ss") and warning colour; none: no timer.
  std::function<void(const std::optional<std::string>& text, bool warning)> timer;
  // The notice shown after the next success ("Not sure about: …"); none clears it.
  std::function<void(const std::optional<std::string>& notice)> styleNotice;
};

// Quitting: what the take, the worker and later subsystems do when the application ends.
struct TerminationServices {
  std::function<bool()> takeHasAudio;                     // the take has an audio file; none: false
  std::function<float()> peakLevel;                       // the take's peak so far; none: 0
  std::function<std::string()> keepCurrentClip;           // keeps the take's audio: the hint; none: ""
  std::function<void()> keepHeldResult;                   // a result held to ask again is kept, not lost
  std::function<void()> keepSessionRecording;             // into the store, else left for the next start
  std::function<void()> giveUpRoomWaits;                  // recordings still waiting for disk room: a last try
  std::function<bool()> workerStopping;                   // none: false
  std::function<void(std::function<void()>)> stopWorker;  // the completion runs once it stopped
  std::function<void()> stopMicrophoneTest;
  std::function<void()> removeInputListeners;
  std::function<void()> stopManagedAI;       // the language-model server
  std::function<void()> cancelSetup;         // a setup window's running tool
  std::function<void()> restoreSwitch;       // an unfinished edition switch
  std::function<void()> restorePunctuation;  // an unfinished punctuation add-on run
};

// The synthetic check's reports from the take; a slot not wired does nothing.
struct SyntheticServices {
  std::function<void()> workerReady;                          // a ready message was handled
  std::function<std::optional<std::string>()> takeLanguage;   // a synthetic take's language; none: the setting
  std::function<void()> resultDelivered;                      // a result's text went to delivery
  std::function<void()> processingEnded;                      // the worker's processing of a take ended
};

// The single instance on a desktop: a later start hands its reopen to the running one.
struct InstanceServices {
  std::function<void()> acquired;        // this process holds the instance lock
  std::function<void()> alreadyRunning;  // another holds it; this process exits next
  // The lock can't be taken (its folder can't be written): why, in one sentence; this process exits next.
  std::function<void(const std::string& sentence)> lockUnavailable;
};

struct DictationServices {
  ShortcutServices shortcuts;
  CaptureServices capture;
  EngineServices engine;
  TakeServices take;
  TargetServices target;
  WindowServices windows;
  ModelServices models;
  RetentionServices retention;
  UpdateServices updates;
  MediaServices media;
  SupportServices support;
  IndicatorServices indicator;
  SetupServices setup;
  TerminationServices termination;
  SyntheticServices synthetic;
  InstanceServices instance;
};

}  // namespace tavrin
