// What the controller calls in subsystems that are wired in from outside:
// each slot is one operation of a later subsystem (shortcuts, indicator,
// settings, engine worker, recovery store, models, setup, updates, support).
// An empty slot means that subsystem is not wired in yet: the launch sequence
// still passes the step, and readers get the neutral answer named beside it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/menu.h"

namespace tavrin {

struct InputDeviceEntry {
  std::string uid;
  std::string name;
};

// Facts about the machine the launch record reports.
struct SystemFacts {
  std::string macOSVersion = "unknown";
  std::string model = "unknown";
  std::string chip = "unknown";
  bool rosetta = false;
  int ramGB = 0;
};

struct DictationServices {
  // Launch record values owned elsewhere.
  std::function<SystemFacts()> systemFacts;            // none: all unknown
  std::function<int()> screenCount;                    // none: 0
  std::function<std::string()> asrProfile;             // none: "unknown"
  std::function<int()> recordingLimitSeconds;          // none: 30

  // Launch steps (in launch order).
  std::function<void()> loadResolvedRecoveries;        // step 4
  std::function<void()> migrateRecordingLimit;         // step 5
  std::function<void(const std::string& skillsFolder)> migrateModes;  // step 6
  std::function<void()> startSupportClock;             // step 6
  std::function<int()> adoptInterruptedCaptures;       // step 6; count adopted
  std::function<void()> installMainMenu;               // step 8
  std::function<void()> installHotKeyHandler;          // step 11
  std::function<void()> configureIndicator;            // step 12
  std::function<void()> previewIndicatorAndSounds;     // step 13
  std::function<void()> registerShortcut;              // step 14
  std::function<void()> pruneLocalRetention;           // step 15
  std::function<void()> installLifecycleObservers;     // step 16
  std::function<void()> startWorker;                   // step 17
  std::function<bool()> workerExists;                  // none: false
  std::function<void()> installKeyMonitors;            // step 18
  std::function<void()> launchSetupCheck;              // step 22
  std::function<void()> startUpdateChecks;             // step 23
  std::function<void()> heartbeat;                     // step 24, every 2 s

  // Status refresh and menus.
  std::function<int()> unresolvedRecoveryCount;        // none: 0
  std::function<void()> refreshQuickControls;
  std::function<void()> syncSettings;
  std::function<void()> updateIndicator;
  std::function<std::vector<std::pair<std::string, std::string>>()> languageChoices;  // none: empty
  std::function<std::string()> languageName;           // none: the language code
  std::function<platform::MenuPtr()> languageMenu;     // none: an empty submenu
  std::function<std::optional<std::string>()> gemmaEndpoint;  // none: not configured
  std::function<std::vector<InputDeviceEntry>()> availableMicrophones;  // none: empty
  std::function<void(const std::string& uid, const std::string& name)> rememberMicrophoneName;
  std::function<void()> forgetSilentInputs;
  std::function<bool()> settingsBlocked;               // extra reasons settings may not change
  std::function<bool()> settingsWindowExists;
  std::function<bool()> anyWindowVisible;
  std::function<void()> presentSetupWindow;

  // Take commands and actions other subsystems own.
  std::function<void()> toggle;
  std::function<void()> cancel;
  std::function<void()> showSettings;
  std::function<void()> showSetup;
  std::function<void()> showLocalHistory;
  std::function<void()> showCorrectLast;
  std::function<void()> copyLastTranscript;
  std::function<void()> manageFailedAudio;
  std::function<void()> setStyleDefault;
  std::function<void(const std::string& mode)> setStyle;
  std::function<void()> showQuickControls;
  std::function<void()> closeQuickControls;
  std::function<bool()> quickControlsShown;
};

}  // namespace tavrin
