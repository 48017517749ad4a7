// SetupFlow: the state machine that installs the engine by running the setup
// tool one command at a time: check, licence, env, models, config + doctor,
// permissions, done. It keeps a state per phase, the activity log, the check's
// facts and edition offer, both editions' model terms, the download meter,
// pause/retry state and the last failure; it tells its owner about visible
// changes through `changed` and about decisions through `record`.
//
// The download token lives only in the flow (and in the one "models" run's
// environment); everything the tool prints is masked before it is kept, and
// the token is wiped when that run ends. Main thread only; the runner's
// callbacks arrive there, and do nothing once the flow is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/dictation_paths.h"
#include "foundation/diagnostic_value.h"
#include "setup/setup_check_facts.h"
#include "setup/setup_download_meter.h"
#include "setup/setup_edition.h"
#include "setup/setup_event.h"
#include "setup/setup_license.h"
#include "setup/setup_phase.h"
#include "setup/setup_process_runner.h"
#include "setup/setup_token_mask.h"

namespace tavrin {

struct SetupLaunch {
  std::string executable;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;  // the token masked
};

class SetupFlow {
 public:
  static constexpr const char* pausedMessage = "Your progress is saved. Press Resume to continue.";
  static constexpr const char* modelPage = "https://huggingface.co/vuduva-ai/indic-transcribe-flex";
  static constexpr const char* moduleName = "setup.vemovantle_setup";
  static constexpr std::size_t activityLimit = 300;
  static constexpr std::size_t rawTailLimit = 20;
  // A tool that floods "check.plan" keeps only the first lines, each cut to a readable length.
  static constexpr std::size_t planLimit = 64;
  static constexpr std::size_t planLineScalars = 400;

  SetupFlow(DictationPaths paths, std::shared_ptr<SetupProcessRunner> runner);
  ~SetupFlow();
  SetupFlow(const SetupFlow&) = delete;
  SetupFlow& operator=(const SetupFlow&) = delete;

  // Set by the owner.
  std::function<void(const std::string& event, const DiagnosticFields& fields)> record;
  std::function<void()> changed;
  std::function<bool(const std::string& message)> confirmReplace;
  std::function<void()> engineReady;
  std::function<void()> tokenCleared;
  std::function<double()> clock;  // seconds; the machine's uptime by default

  // User actions.
  void start();
  bool chooseEdition(const std::string& id);
  std::optional<std::string> install(bool acceptLicense, bool punctuation,
                                     const std::optional<std::string>& vuduvaToken);
  void retry();
  void cancelDownload();
  void resumeDownload();
  void continuePermissions();
  void beginSwitch(const std::string& edition, bool punctuationWasOn);
  void beginAddOn(const std::string& edition);
  void cancel();
  // Once its install is over, the flow names the edition installed now (an
  // edition switch may have changed it since).
  void followInstalledEdition();

  // Tool output of the queued runs, and the launch-time health check.
  void handle(const std::string& line, const std::string& command);
  void healthCheck(std::function<void(std::optional<std::string> problem)> completion);

  // Command lines.
  std::pair<std::string, std::vector<std::string>> launcher() const;
  static std::string pythonRequest();
  std::vector<std::string> arguments(const std::string& command, bool licenseProbe = false) const;
  std::map<std::string, std::string> environment(const std::string& command) const;

  // State read by the window and the controller.
  SetupStepState state(SetupPhase phase) const { return states_.at(phase); }
  SetupPhase phase() const { return phase_; }
  bool running() const { return running_; }
  bool probing() const { return probing_; }
  bool started() const { return started_; }
  bool paused() const { return paused_; }
  const std::string& detail() const { return detail_; }
  std::optional<double> progress() const { return progress_; }
  const std::optional<std::string>& errorText() const { return errorText_; }
  const std::vector<std::string>& activity() const { return activity_; }
  std::uint64_t activityRevision() const { return activityRevision_; }
  const std::vector<std::string>& plan() const { return plan_; }
  const std::optional<std::string>& edition() const { return edition_; }
  const std::vector<SetupEdition>& editionChoices() const { return editionChoices_; }
  const std::string& editionWhy() const { return editionWhy_; }
  const std::optional<SetupLaunch>& lastLaunch() const { return lastLaunch_; }
  const SetupLicense& proLicense() const { return proLicense_; }
  const SetupLicense& liteLicense() const { return liteLicense_; }
  bool licenseAccepted() const { return licenseAccepted_; }
  const std::optional<std::string>& downloadSource() const { return downloadSource_; }
  bool useVuduva() const { return useVuduva_; }
  const SetupCheckFacts& checkFacts() const { return checkFacts_; }
  const SetupDownloadMeter& meter() const { return meter_; }
  bool verifying() const { return verifying_; }
  bool downloadSeen() const { return downloadSeen_; }
  bool punctuation() const { return punctuation_; }
  const std::string& lastError() const { return lastError_; }
  const std::vector<std::string>& rawTail() const { return rawTail_; }

  const DictationPaths& paths() const { return paths_; }
  bool isLite() const { return edition_ == "lite"; }
  const SetupLicense& license() const { return isLite() ? liteLicense_ : proLicense_; }
  bool modelPresent() const;
  // Whether a download token is held; never the value.
  bool hasToken() const { return !token_.empty(); }
  // The check's size, else the add-on's files in the repository's manifest.
  double punctuationGB() const { return punctuationDownloadGB_.value_or(manifestPunctuationGB_); }
  bool punctuationOnDisk() const;
  SetupInstallStage installStage() const;
  std::string failureText() const;

 private:
  void report(const std::string& event, const DiagnosticFields& fields = {});
  void notify();
  void reset(SetupPhase from);
  void runNextPhase();
  void backToLicense();
  void launchCommand();
  void finished(const std::string& command, std::int32_t status);
  bool finishSucceeded(const std::string& command, std::int32_t status);
  std::string failureMessage(const std::string& command, std::int32_t status) const;
  // Puts a failed run's own words in the activity log when no event line did.
  void showFailureInActivity(const std::string& command);
  void probeLicense();
  void applyLicense(const SetupEvent& event);
  void readCheckData(const platform::Json& data);
  void readDownload(const SetupEvent& event);
  void appendActivity(std::string line);
  void setToken(std::string token);
  void wipeToken();
  std::string setupData() const;
  std::vector<SetupPhase> phasesFrom(SetupPhase first) const;
  void beginInstallRun(const std::string& edition, bool punctuation);

  DictationPaths paths_;
  std::shared_ptr<SetupProcessRunner> runner_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::map<SetupPhase, SetupStepState> states_;
  SetupPhase phase_ = SetupPhase::check;
  bool running_ = false;
  std::string detail_;
  std::optional<double> progress_;
  std::optional<std::string> errorText_;
  std::vector<std::string> activity_;
  std::uint64_t activityRevision_ = 0;
  std::vector<std::string> plan_;
  std::map<std::string, bool> presentModels_;
  std::optional<std::string> edition_;
  std::vector<SetupEdition> editionChoices_;
  std::string editionWhy_;
  bool started_ = false;
  std::optional<SetupLaunch> lastLaunch_;
  SetupLicense proLicense_;
  SetupLicense liteLicense_;
  bool licenseAccepted_ = false;
  bool probing_ = false;
  bool paused_ = false;
  std::optional<std::string> downloadSource_;
  bool useVuduva_ = false;
  SetupCheckFacts checkFacts_;
  SetupDownloadMeter meter_;
  bool verifying_ = false;
  bool downloadSeen_ = false;
  bool punctuation_ = false;
  std::optional<double> punctuationDownloadGB_;
  double manifestPunctuationGB_ = 0;
  std::string token_;
  SetupTokenMask mask_;
  bool forceConfig_ = false;
  bool cancelRequested_ = false;
  std::vector<SetupPhase> queue_;
  std::vector<std::vector<std::string>> commands_;
  std::optional<SetupEvent> finalEvent_;
  std::string lastError_;
  std::vector<std::string> rawTail_;
};

}  // namespace tavrin
