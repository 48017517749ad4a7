// DictationModels: the models subsystem as the rest of the application sees
// it. It joins the engine facts, the language choices and Lite packs, the
// modes and word packs, the managed language-model server, the AI add-on's
// runs and the calibration samples, and offers each caller a narrow face:
// the controller's hooks (language choices, launch migration, request model
// fields, worker start and quit), and `SettingsPort` for the settings pages.
// It receives what it needs of its neighbours as `Hooks`. Main thread only;
// built once by the composition root and lives as long as the controller.
// The delayed worker start holds it weakly and does nothing once it is gone.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "foundation/dictation_paths.h"
#include "foundation/status_sink.h"
#include "models/ai_add_on.h"
#include "models/calibration_arming.h"
#include "models/calibration_samples.h"
#include "models/punctuation_add_on.h"
#include "models/engine_facts.h"
#include "models/language_choices.h"
#include "models/lite_language_download.h"
#include "models/managed_model_server.h"
#include "models/mode_settings.h"
#include "models/model_switch.h"
#include "models/model_change_refusal.h"
#include "models/word_packs.h"
#include "platform/preferences.h"
#include "platform/ui/popup_button.h"

namespace tavrin {

class SetupProcessRunner;

class DictationModels {
 public:
  struct Context {
    const DictationPaths& paths;
    platform::Preferences& preferences;
    DiagnosticsLog& log;
    std::vector<std::string> arguments;
    bool preview = false;
    std::map<std::string, std::string> environment;  // the application's own, for the managed server
  };

  struct Hooks {
    std::function<bool()> canChangeSettings;         // none: true
    std::function<std::string()> recordingLimitText;  // none: "30 seconds"
    std::function<ModelChangeState()> takeState;      // recording, transcribing, microphone test
    std::function<std::vector<std::string>()> vocabularyNames;  // none: no names
    // Unloads the speech model now; false when a take keeps it in use.
    std::function<bool(const std::string& reason)> performUnload;
    // Starts the worker when none runs; `warmOnly`: only under the warm memory policy.
    std::function<void(bool warmOnly)> startWorkerIfNone;
    std::function<void(double seconds, std::function<void()>)> after;  // none: at once
    std::function<void()> settingsChanged;  // the settings pages refresh
    // The model changed: an open settings window is rebuilt on its Model page; none: nothing.
    std::function<void()> reopenSettingsOnModelPage;
    StatusSink showStatus;
    std::function<std::string()> readyHint;
    std::function<void()> showLicences;        // the licences panel; none: nothing
    std::function<bool()> punctuationRunning;  // none: false
    std::function<int()> ramGB;                 // whole GB; none: 0
    std::function<double()> memoryGB;           // physical memory / 2^30 with its fraction; none: 0
    std::function<void()> restartWorker;        // stops the worker and starts it again
    std::function<std::string()> currentLanguage;  // the controller's language; none: "auto"
    std::function<std::shared_ptr<SetupProcessRunner>()> makeRunner;  // a new setup-tool runner per switch
  };

  // `runner` runs language downloads and the AI's install and removal; `statusRunner` the AI's status query.
  DictationModels(Context context, Hooks hooks, std::shared_ptr<SetupProcessRunner> runner,
                  std::shared_ptr<SetupProcessRunner> statusRunner);
  ~DictationModels();
  DictationModels(const DictationModels&) = delete;
  DictationModels& operator=(const DictationModels&) = delete;

  EngineFacts& facts() { return facts_; }
  LanguageChoices& languages() { return languages_; }
  ModeSettings& modes() { return modes_; }
  WordPacks& wordPacks() { return packs_; }
  CalibrationSamples& calibration() { return calibration_; }
  LiteLanguageDownload& liteDownload() { return *liteDownload_; }
  ManagedModelServer& server() { return server_; }
  AIAddOn& ai() { return *ai_; }
  ModelSwitch& modelSwitch() { return *switch_; }
  PunctuationAddOn& punctuation() { return *punctuation_; }
  // The calibration actions, once the take can receive a passage.
  CalibrationArming& installCalibrationArming(CalibrationArming::Hooks hooks, std::filesystem::path trashRoot);

  // ---- The controller's hooks ----
  void migrateModes();
  std::optional<std::string> gemmaEndpoint() const;
  void startManagedAI();
  void stopManagedAI();
  void stopManagedAIAtQuit();
  // The request's model fields for the current take.
  void addGemmaFields(platform::Json& request, bool calibrationActive, bool codeApp, bool clarify) const;
  ModelFieldInputs modelFieldInputs(bool calibrationActive, bool codeApp, bool clarify) const;
  std::string skillsDirectory() const;
  CalibrationFacts calibrationFacts(const std::string& label, const std::string& reference,
                                    std::int64_t seconds) const;

  // ---- Reloading the speech model after a change ----
  // Unloads now, or as soon as no take holds the model.
  void reloadModel(const std::string& reason);
  // The heartbeat: a reload that waited for a take runs once the take is over.
  void retryPendingReload();
  const std::optional<std::string>& pendingReload() const { return pendingReload_; }

  // ---- Quitting ----
  // Before the bounded wait for setup runs: a switch's or add-on's tool is asked to stop.
  void cancelRunsAtQuit();
  // After it: their documents go back.
  void restoreSwitchAtQuit();
  void restorePunctuationAtQuit();

  // ---- The settings window's views this subsystem fills ----
  struct SettingsViews {
    std::function<platform::PopUpButton*()> languagePopup;  // the General page's "language"; none: absent
    std::function<PunctuationAddOn::Views()> punctuationViews;
  };
  void attachSettingsViews(SettingsViews views) { views_ = std::move(views); }
  // Refills the language pop-up from the choices, the current language selected.
  void refreshLanguagePopup();
  void syncPunctuationUI();

  // ---- Refusals ----
  std::optional<std::string> changeModelRefusal() const;

  // ---- For the settings pages ----
  // What the Model, Modes and language pages may call; every change passes the
  // settings gate and is logged here.
  struct SettingsPort {
    std::function<std::vector<LanguageChoice>()> languageChoices;
    std::function<std::vector<LiteCatalogEntry>()> liteCatalog;
    std::function<std::vector<std::string>()> liteInstalled;
    std::function<std::optional<std::string>()> languageDownloading;
    std::function<void(const std::string& code)> downloadLiteLanguage;
    std::function<std::string()> liteNote;
    std::function<std::string()> dictationStyle;
    std::function<void(const std::string& mode)> setStyle;
    std::function<bool()> tidyWords;
    std::function<void()> toggleTidyWords;
    std::function<std::string()> writeIn;
    std::function<void(const std::string& id)> setWriteIn;
    std::function<std::vector<std::string>()> enabledWordPacks;
    std::function<void(const std::string& id)> toggleWordPack;
    std::function<bool()> aiConfigured;
    std::function<std::string()> installedEdition;
    std::function<std::string()> asrName;
    std::function<std::optional<std::string>()> changeModelRefusal;
    std::function<bool(const std::string& edition)> editionFilesOnDisk;
    std::function<void(const std::string& edition)> requestModelSwitch;
    std::function<void()> cancelModelSwitch;
    std::function<void()> retryModelSwitch;
    std::function<std::string()> switchMessage;
    std::function<bool()> switchRunning;
    std::function<bool()> switchFailed;
    std::function<bool()> switchCancelling;
    std::function<std::optional<double>()> switchPercent;  // none: indeterminate
    std::function<void()> refreshAIStatus;
    std::function<void()> downloadAI;
    std::function<void()> turnOffAI;
    std::function<std::string()> aiNote;
    std::function<std::string()> aiButtonTitle;
    std::function<bool()> aiRunning;  // an install or removal runs
    std::function<AIAddOn::Progress()> aiProgress;
    // The Text page's punctuation switch and the note, row and bar under it.
    std::function<void()> togglePunctuation;
    std::function<bool()> punctuationEnabled;
    std::function<bool()> punctuationInstalling;
    std::function<void()> syncPunctuationUI;
    std::function<std::string()> punctuationNote;
    std::function<bool()> punctuationFailed;
    std::function<PunctuationAddOn::Progress()> punctuationProgress;
    // The General page's language pop-up, refilled after a language pack is added.
    std::function<void()> refreshLanguagePopup;
  };
  SettingsPort settingsPort();

  // The gated, logged changes behind the port.
  bool setStyle(const std::string& mode);
  void toggleTidyWords();
  void setWriteIn(const std::string& id);
  void toggleWordPack(const std::string& id);

 private:
  bool canChangeSettings() const { return !hooks_.canChangeSettings || hooks_.canChangeSettings(); }
  void logChange(const std::string& key, const DiagnosticValue& value);
  void restartLater(double seconds, bool warmOnly);
  void reopenSettings();
  ModelSwitch::Hooks switchHooks();
  PunctuationAddOn::Hooks punctuationHooks();

  Context context_;
  Hooks hooks_;
  EngineFacts facts_;
  LanguageChoices languages_;
  ModeSettings modes_;
  WordPacks packs_;
  CalibrationSamples calibration_;
  ManagedModelServer server_;
  std::unique_ptr<LiteLanguageDownload> liteDownload_;
  std::unique_ptr<AIAddOn> ai_;
  std::unique_ptr<CalibrationArming> arming_;
  std::unique_ptr<ModelSwitch> switch_;
  std::unique_ptr<PunctuationAddOn> punctuation_;
  SettingsViews views_;
  std::optional<std::string> pendingReload_;
  // Delayed work holds this weakly; false once the models are gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
