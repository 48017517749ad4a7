// What the settings window asks of the controller and of the subsystems that
// own its preferences. The composition root fills these from the controller
// and the neighbours; tests fill them with fakes. An empty slot is a neighbour
// that is not wired: reads give the neutral answer named beside them and
// actions do nothing. Main thread only, like the window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/typing_consent.h"
#include "shortcut/shortcut_row_model.h"

namespace tavrin {

// The controller: its gate, its named actions and its status line.
struct SettingsControllerHooks {
  std::function<bool()> canChangeSettings;                          // none: true
  std::function<bool(const std::string& action)> perform;           // none: not handled
  std::function<bool(const std::string& action)> answers;           // none: false
  std::function<std::string()> statusText;                          // the status line's headline; none: ""
  std::function<void(const std::string& headline, const std::string& hint)> showStatus;  // tone ready
  std::function<void()> showIdleStatus;                             // the idle line from its stored base
  std::function<std::string()> tapPhrase;                           // the primary shortcut's tap phrase
  std::function<void()> activateApplication;
  std::function<void()> scheduleSupportPrompt;
  std::function<void(const std::string& title, const std::string& text)> showTextPanel;
  std::function<std::string()> privacyText;
  std::function<std::string()> thirdPartyText;
};

// What the About page's update line and button show now.
struct SettingsUpdateRow {
  std::string line;
  std::string buttonTitle = "Check now";
  bool buttonEnabled = true;
  std::string accessibilityLabel;
};

// Values the refresh shows. Each has an owner elsewhere; none is stored here.
struct SettingsReads {
  std::function<std::string()> language;             // none: "auto"
  std::function<std::string()> writeIn;               // none: ""
  std::function<std::string()> scriptMode;            // none: "mixed"
  std::function<std::string()> microphoneUID;         // none: "" (system default)
  std::function<int()> recordingLimitSeconds;         // none: 30
  std::function<std::string()> appearanceChoice;      // none: "system"
  std::function<std::string()> indicatorSize;         // none: "comfort"
  std::function<std::string()> indicatorPosition;     // "top", "bottom" or "custom"; none: "top"
  std::function<bool()> memoryPolicyWarm;             // none: true
  std::function<bool()> punctuationEnabled;           // none: false
  std::function<bool()> punctuationInstalling;        // a punctuation add-on run; none: false
  std::function<bool()> pauseMediaEnabled;            // none: false
  std::function<bool()> builtInOverBluetooth;         // none: the stored key, default on
  std::function<std::vector<std::string>()> wordPacks;     // ids in table order; none: empty
  std::function<std::vector<std::string>()> wordPacksOff;  // none: empty
  std::function<bool()> openAtLogin;                  // the login item's status; none: false
  std::function<bool()> workerExists;                 // none: false
  std::function<bool()> workerReady;                  // none: false
  std::function<bool()> workerStopping;               // none: false
  std::function<bool()> microphoneTestRunning;        // none: false
  std::function<bool()> exportingDiagnostics;         // none: false
  std::function<bool()> historyFileExists;            // none: false
  std::function<bool()> hasLastTranscript;            // none: false
  std::function<bool()> supportsLongDictation;        // none: false
  std::function<bool()> supportsMode;                 // "SUPPORTS_MODE" is "true"; none: false
  std::function<std::string()> asrName;               // none: "Speech model"
  std::function<std::string()> dictationStyle;        // none: "default"
  std::function<std::optional<std::string>()> gemmaEndpoint;  // none: not configured
  std::function<bool()> sessionFailedAudio;           // none: false
  std::function<int()> managedRecoveryCount;          // none: 0 (a failure to list counts as none)
  std::function<bool()> recoveryFolderExists;         // none: false
  std::function<bool()> emergencyFolderExists;        // none: false
  std::function<bool()> hasRawReview;                 // none: false
  std::function<bool()> shortcutRecorderBusy;         // none: false
  // Page contents fixed at build time.
  std::function<std::vector<std::pair<std::string, std::string>>()> languageChoices;  // (code, name); none: empty
  std::function<bool()> isLite;                       // the Lite edition is installed; none: false
  std::function<bool()> waylandSession;               // the session speaks Wayland; none: false
  // The desktop's own key for the backup chord ("" when it gave none); none: the desktop does not run it.
  std::function<std::optional<std::string>()> desktopBackupTrigger;
  std::function<std::string()> shortVersionLine;      // none: "dev"
  std::function<std::string()> updateFeedHost;        // none: ""
  std::function<ShortcutRowShape()> shortcutRow;      // none: the row is left as built
  std::function<SettingsUpdateRow()> updateRow;       // none: the row is left as built
  std::function<bool()> engineInstalled;              // none: true
  // What the desktop said about lending its keyboard for the paste chord;
  // none: it types without asking (no "Type text for you" row).
  std::function<TypingConsent()> typingConsent;
  std::function<ShortcutSpec()> primaryShortcut;      // none: a tap of the right Command key
};

// Changes whose owner is another subsystem. Each owner applies its own gate.
struct SettingsActions {
  std::function<void(const std::string&)> setLanguage;
  std::function<void(const std::string&)> setWriteIn;
  std::function<void(const std::string&)> setScriptMode;
  std::function<void(const std::string&)> setAppearanceChoice;
  std::function<void(const std::string&)> setIndicatorSize;
  std::function<void(const std::string&)> setIndicatorPosition;
  std::function<void(const std::string&)> setMemoryPolicy;  // "warm" or "low-memory"
  std::function<void()> toggleShowInDock;
  std::function<void()> toggleOpenAtLogin;
  std::function<void()> toggleTextRules;
  std::function<void()> toggleSpokenSymbolsEverywhere;
  std::function<void()> togglePunctuation;
  std::function<void(const std::string& packId)> toggleWordPack;
  std::function<void()> switchShortcut;      // flips the backup key and registers the hot keys again
  std::function<void()> forgetSilentInputs;
  std::function<void(const std::string& uid, const std::string& name)> rememberMicrophoneName;
  std::function<std::string()> chosenMicrophoneName;
  std::function<void()> syncMicrophoneRuleNote;
  std::function<void()> refreshMicrophones;
  std::function<void()> stopMicrophoneTest;
  std::function<void()> cancelShortcutRecording;  // ends recording as "cancelled", no shortcut
  std::function<void()> presentSetup;       // the setup window, when the engine is missing
  std::function<void()> syncPunctuationUI;  // fills the punctuation add-on's status row
  std::function<void(const std::string& preset)> chooseCommonShortcut;
  std::function<void()> startShortcutRecording;
  std::function<void()> recordShortcutAgain;
  std::function<void()> useRecordedShortcut;
  // Clears the one-time shortcut confirmation line; true when it was showing.
  std::function<bool()> clearShortcutConfirmation;
};

}  // namespace tavrin
