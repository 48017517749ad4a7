// AppAssembly: the composition root. It builds the subsystems that stand
// beside the controller for the application's lifetime (shortcuts, capture,
// microphone test, engine worker, kept recordings, delivery and the take that
// joins them) and hands each one the narrow hooks it needs, built from the
// controller; the controller reaches them through its per-neighbour service
// structs. The application and the tests build the same road through
// `assembleApplication`; tests replace only what `AssemblyOptions` offers.
// Built once before the event loop runs; everything in it lives as long as
// the controller and is torn down take first.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "capture/capture_controller.h"
#include "capture/failed_recordings.h"
#include "capture/microphone_test.h"
#include "app/indicator_wiring.h"
#include "app/portal_shortcuts_wiring.h"
#include "app/settings_pages_wiring.h"
#include "app/settings_wiring.h"
#include "app/text_windows_wiring.h"
#include "app/support_wiring.h"
#include "app/update_wiring.h"
#include "controller/dictation.h"
#include "controller/paste_confirmation.h"
#include "controller/quick_controls.h"
#include "controller/recovery_actions.h"
#include "controller/synthetic_check.h"
#include "controller/take_session.h"
#include "controller/text_delivery.h"
#include "engine/engine_worker.h"
#include "media/mac_dictation_media.h"
#include "models/dictation_models.h"
#include "setup/setup_coordinator.h"
#include "platform/keyboard/keyboard.h"
#include "shortcut/dictation_shortcuts.h"

namespace tavrin {

class LentKeyboard;

struct AssemblyOptions {
  // Replaces the Modes, Vocabulary and Model pages of the settings window
  // (none: the real pages; empty slots: headings only).
  std::optional<SettingsPageSlots> settingsPages;
  // Whether the update check may reach its site. Only a person's normal run
  // asks for it; tests, previews and self-tests never touch the network.
  enum class UpdateFetch { none, live };
  UpdateFetch updateFetch = UpdateFetch::none;
  // Folder for take folders and the worker's session folder (none: the system's).
  std::optional<std::filesystem::path> temporaryRoot;
  // Where launch looks for the folders of runs that ended mid-take (none: it does not).
  std::optional<std::filesystem::path> endedRunsRoot;
  // How long the worker's stop waits (none: the defaults).
  std::optional<ReclaimOptions> reclaim;
  // Where diagnostics exports go first (none: the log folder).
  std::optional<std::filesystem::path> desktopFolder;
  // The session bus whose GlobalShortcuts portal is asked to run the backup
  // chord too (empty: the user's); none: no portal is asked.
  std::optional<std::string> shortcutsPortalBus;
  // The desktop's keyboard for the paste chord and the consent to it, which
  // setup, Settings and the log follow; it outlives the assembly. Null: the
  // desktop types without asking.
  LentKeyboard* lentKeyboard = nullptr;
};

class AppAssembly {
 public:
  AppAssembly() = default;
  AppAssembly(const AppAssembly&) = delete;
  AppAssembly& operator=(const AppAssembly&) = delete;
  // The take goes first: it refers to everything else.
  ~AppAssembly();

  DictationShortcuts& shortcuts() { return *shortcuts_; }
  // The backup chord through the desktop's portal; null when no portal is asked.
  PortalShortcutsWiring* portalShortcuts() { return portalShortcuts_.get(); }
  CaptureController& capture() { return *capture_; }
  MicrophoneTest& microphoneTest() { return *microphoneTest_; }
  EngineWorker& engine() { return *engine_; }
  FailedRecordings& failedRecordings() { return *failedRecordings_; }
  PasteConfirmation& confirmation() { return *confirmation_; }
  TextDelivery& delivery() { return *delivery_; }
  TakeSession& session() { return *session_; }
  UpdateWiring& updates() { return *updates_; }
  bool hasUpdates() const { return updates_ != nullptr; }
  MacDictationMedia& media() { return *media_; }
  SupportWiring& support() { return *support_; }
  IndicatorController& indicator() { return *indicator_; }
  SetupCoordinator& setup() { return *setup_; }
  // The shortcut-changed hook: the setup window shows the new shortcut.
  void setupShortcutChanged(const ShortcutSpec& spec);
  RecoveryActions& recoveryActions() { return *recoveryActions_; }
  QuickControls& quickControls() { return *quickControls_; }
  SettingsWiring& settings() { return *settings_; }
  // The Modes, Vocabulary and Model pages with the words and corrections behind them.
  SettingsPagesWiring& settingsPages() { return *settingsPages_; }
  // The Correct-last and history windows.
  TextWindowsWiring& textWindows() { return *textWindows_; }
  bool hasSettings() const { return settings_ != nullptr; }
  SyntheticCheck& synthetic() { return *synthetic_; }
  DictationModels& models() { return *models_; }
  // Quitting: a transfer in flight is aborted and its reply dropped.
  void stopUpdates() { updates_.reset(); }
  // Expires with the assembly; observers that outlive it check it.
  const std::shared_ptr<bool>& lifetime() const { return alive_; }

 private:
  friend std::unique_ptr<AppAssembly> assembleApplication(Dictation&, platform::Keyboard&, AssemblyOptions);
  friend void wireLifecycle(Dictation&, AppAssembly&);

  std::unique_ptr<DictationShortcuts> shortcuts_;
  std::unique_ptr<PortalShortcutsWiring> portalShortcuts_;
  std::unique_ptr<EngineWorker> engine_;
  std::unique_ptr<CaptureController> capture_;
  std::unique_ptr<MicrophoneTest> microphoneTest_;
  std::unique_ptr<FailedRecordings> failedRecordings_;
  std::unique_ptr<PasteConfirmation> confirmation_;
  std::unique_ptr<TextDelivery> delivery_;
  std::unique_ptr<TakeSession> session_;
  std::unique_ptr<UpdateWiring> updates_;
  std::unique_ptr<MacDictationMedia> media_;
  std::unique_ptr<SupportWiring> support_;
  std::unique_ptr<IndicatorController> indicator_;
  std::unique_ptr<SetupCoordinator> setup_;
  std::unique_ptr<RecoveryActions> recoveryActions_;
  std::unique_ptr<QuickControls> quickControls_;
  std::unique_ptr<SettingsPagesWiring> settingsPages_;
  std::unique_ptr<TextWindowsWiring> textWindows_;
  std::unique_ptr<SettingsWiring> settings_;
  std::unique_ptr<SyntheticCheck> synthetic_;
  std::unique_ptr<DictationModels> models_;
  std::optional<std::filesystem::path> endedRunsRoot_;
  LentKeyboard* lentKeyboard_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Builds the subsystems and wires them to `controller`.
std::unique_ptr<AppAssembly> assembleApplication(Dictation& controller, platform::Keyboard& keyboard,
                                                 AssemblyOptions options = {});

}  // namespace tavrin
