// SetupFlow: the user's actions and the phase queue.
#include "setup/setup_flow.h"

#include <filesystem>

#include "platform/clock.h"
#include "setup/installed_edition.h"

namespace tavrin {

namespace {

// Text made up of blanks alone gives an empty string, which `install` treats as no token given.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

}  // namespace

SetupFlow::SetupFlow(DictationPaths paths, std::shared_ptr<SetupProcessRunner> runner)
    : paths_(std::move(paths)), runner_(std::move(runner)) {
  for (SetupPhase p : allSetupPhases) states_[p] = SetupStepState::pending;
  const std::filesystem::path repo = paths_.setupRepo();
  proLicense_ = SetupLicense::pro(repo / "setup/mirror-manifest.json");
  liteLicense_ = SetupLicense::lite(repo / "engine/roveri-duzi-manifest.json");
  manifestPunctuationGB_ = double(SetupLicense::punctuationBytes(repo / "setup/mirror-manifest.json")) / 1e9;
  clock = [] { return platform::uptime(); };
}

SetupFlow::~SetupFlow() {
  *alive_ = false;
  wipeToken();
}

void SetupFlow::report(const std::string& event, const DiagnosticFields& fields) {
  if (record) record(event, fields);
}

void SetupFlow::notify() {
  if (changed) changed();
}

std::string SetupFlow::setupData() const { return paths_.setupData(); }

// The Pro files are listed under "flex", not under the edition's id. A model with no entry counts
// as not present.
bool SetupFlow::modelPresent() const {
  auto found = presentModels_.find(isLite() ? "lite" : "flex");
  return found != presentModels_.end() && found->second;
}

// Both the model and its environment must exist. With the error code overload a failed lookup
// reads as absent instead of throwing.
bool SetupFlow::punctuationOnDisk() const {
  std::error_code error;
  const std::string data = setupData();
  return std::filesystem::exists(data + "/models/cadence", error) && std::filesystem::exists(data + "/envs/punct", error);
}

SetupInstallStage SetupFlow::installStage() const {
  // The comparison relies on the raw phase values rising in the order the phases run, as do
  // `reset` and `phasesFrom`.
  if (rawValue(phase_) < rawValue(SetupPhase::model)) return SetupInstallStage::preparing;
  if (phase_ == SetupPhase::model) return verifying_ ? SetupInstallStage::checking : SetupInstallStage::downloading;
  return SetupInstallStage::checking;
}

std::string SetupFlow::failureText() const {
  std::string text = errorText_.value_or("");
  if (!lastError_.empty()) text += (text.empty() ? "" : " ") + lastError_;
  return text;
}

void SetupFlow::setToken(std::string token) {
  token_ = std::move(token);
  // The mask is set from `token_` because the parameter has just been moved from.
  mask_.set(token_);
}

void SetupFlow::wipeToken() {
  // The characters are overwritten first, since `clear` sets the length to zero and need not touch
  // the buffer.
  std::fill(token_.begin(), token_.end(), '\0');
  token_.clear();
  // The mask stays: a late line of the same run may still carry the value.
}

// Phases before `from` keep their state, so a rerun from the model phase still shows the engine as
// done. The error text goes too, as it belongs to the run being replaced.
void SetupFlow::reset(SetupPhase from) {
  for (SetupPhase p : allSetupPhases) {
    if (rawValue(p) >= rawValue(from)) states_[p] = SetupStepState::pending;
  }
  errorText_.reset();
  forceConfig_ = false;
}

// Stops at config, the last phase that runs commands here; the permissions phase waits for the
// user. The raw values from `first` to config must have no gaps, because each result is
// dereferenced unchecked. A `first` past config gives an empty list.
std::vector<SetupPhase> SetupFlow::phasesFrom(SetupPhase first) const {
  std::vector<SetupPhase> list;
  for (int raw = rawValue(first); raw <= rawValue(SetupPhase::config); ++raw) list.push_back(*setupPhaseFromRaw(raw));
  return list;
}

void SetupFlow::appendActivity(std::string line) {
  activity_.push_back(std::move(line));
  if (activity_.size() > activityLimit) {
    activity_.erase(activity_.begin(), activity_.begin() + static_cast<long>(activity_.size() - activityLimit));
  }
  // Once the list is full its size stays at the limit, so the revision is what shows that a line
  // was added.
  ++activityRevision_;
}

// Takes the next phase off the queue, clears what the last one left on display and launches its
// first command. Callers fill `queue_` first; an empty queue changes nothing.
void SetupFlow::runNextPhase() {
  if (queue_.empty()) return;
  const SetupPhase next = queue_.front();
  queue_.erase(queue_.begin());
  phase_ = next;
  states_[next] = SetupStepState::running;
  detail_.clear();
  progress_.reset();
  errorText_.reset();
  lastError_.clear();
  if (next == SetupPhase::config) {
    // The config phase runs two commands, "config" and then "doctor"; the others that get here run
    // one each.
    commands_ = {{"config"}, {"doctor"}};
  } else {
    if (next == SetupPhase::model) {
      paused_ = false;
      cancelRequested_ = false;
      meter_ = SetupDownloadMeter();
      verifying_ = false;
      downloadSeen_ = false;
      // Present files skip the download unless a token is held, in which case the models command
      // still runs.
      if (token_.empty() && modelPresent()) {
        states_[SetupPhase::model] = SetupStepState::skipped;
        detail_ = "Model files already present (sizes match); download skipped.";
        appendActivity("\u2013 models \u00B7 already present, skipped");
        notify();
        // A skipped phase launches no command whose end could move the queue on, so the next phase
        // is started from here, after listeners have been told of the skip.
        runNextPhase();
        return;
      }
    }
    if (next == SetupPhase::check) checkFacts_ = SetupCheckFacts();
    commands_ = {{*command(next)}};
  }
  if (next == SetupPhase::check) plan_.clear();
  // Listeners hear of the running phase before its command is launched, so a launch that fails at
  // once is reported after it.
  notify();
  launchCommand();
}

// Starts over from the check: consent, token, edition and the offered choices are dropped, since
// the new check may offer others. Ignored while a run or probe is going.
void SetupFlow::start() {
  if (running_ || probing_) return;
  started_ = true;
  reset(SetupPhase::check);
  licenseAccepted_ = false;
  useVuduva_ = false;
  paused_ = false;
  wipeToken();
  edition_.reset();
  editionChoices_.clear();
  editionWhy_.clear();
  queue_ = {SetupPhase::check};
  runNextPhase();
}

bool SetupFlow::chooseEdition(const std::string& id) {
  if (running_) return false;
  auto found = std::find_if(editionChoices_.begin(), editionChoices_.end(),
                            [&](const SetupEdition& e) { return e.id == id; });
  if (found == editionChoices_.end() || !found->available) return false;
  // Choosing the current edition again succeeds without a second report or licence probe.
  if (edition_ == id) return true;
  edition_ = id;
  report("edition", {{"edition", DiagnosticValue::s(id)}, {"best_fit", DiagnosticValue::b(found->bestFit)}});
  // The terms depend on the edition, so they are probed again while the user has yet to agree to
  // them.
  if (phase_ == SetupPhase::license && !licenseAccepted_) probeLicense();
  notify();
  return true;
}

// A returned text is a refusal to show the user, and nothing has been changed by then. An absent
// result means the run began, or that the call was ignored because the flow was busy or not at the
// licence phase.
std::optional<std::string> SetupFlow::install(bool acceptLicense, bool punctuation,
                                              const std::optional<std::string>& vuduvaToken) {
  if (running_ || probing_ || phase_ != SetupPhase::license) return std::nullopt;
  if (!acceptLicense) return "Agree to the model licence to continue.";
  std::string given;
  if (vuduvaToken) {
    // Outer blanks are forgiven, inner ones are not: " abcdefgh " passes as eight characters,
    // while "abcd efgh" and the seven of "abcdefg" are refused.
    given = trimmed(*vuduvaToken);
    // Any blank inside (a tab or a line break from a sloppy copy as well) makes it no token.
    if (!given.empty() && (given.find_first_of(" \t\r\n\v\f") != std::string::npos || given.size() <= 7)) {
      return "That does not look like a Hugging Face token.";
    }
    // An empty token is accepted when the model is already on disk, as there is nothing to
    // download.
    if (given.empty() && !modelPresent()) {
      return "Paste a Hugging Face read token for the direct download, or close that option to use the Tavrin "
             "mirror (no account needed).";
    }
  }
  // A finished engine phase is reused unless the punctuation choice differs. This must be worked
  // out before `punctuation_` takes the new choice and `reset` clears the engine's state.
  const SetupPhase first = states_[SetupPhase::engine] == SetupStepState::done && punctuation == punctuation_
                               ? SetupPhase::model
                               : SetupPhase::engine;
  const bool lite = edition_ == "lite";
  // The Lite edition has no direct download, so a token given with it is checked but not kept.
  useVuduva_ = vuduvaToken.has_value() && !lite;
  wipeToken();
  if (vuduvaToken && !lite && !given.empty()) setToken(given);
  punctuation_ = punctuation;
  licenseAccepted_ = true;
  paused_ = false;
  states_[SetupPhase::license] = SetupStepState::done;
  const SetupLicense& terms = license();
  // The report says whether a token was given, not what it is.
  report("license", {{"accepted", DiagnosticValue::b(true)},
                     {"source", DiagnosticValue::s(useVuduva_ ? "vuduva" : "mirror")},
                     {"token_given", DiagnosticValue::b(!given.empty())},
                     {"punctuation", DiagnosticValue::b(punctuation)},
                     {"text", DiagnosticValue::s(terms.origin)},
                     {"attribution_ok", DiagnosticValue::b(terms.attributionMatches)},
                     {"edition", DiagnosticValue::s(edition_.value_or("auto"))}});
  reset(first);
  queue_ = phasesFrom(first);
  runNextPhase();
  return std::nullopt;
}

// Acts on the first failed phase in phase order and does nothing when none has failed. A failed
// check starts the flow over; engine, model and config run again together with the phases after
// them.
void SetupFlow::retry() {
  if (running_ || probing_) return;
  auto failed = std::find_if(allSetupPhases.begin(), allSetupPhases.end(),
                             [&](SetupPhase p) { return states_[p] == SetupStepState::failed; });
  if (failed == allSetupPhases.end()) return;
  errorText_.reset();
  const SetupPhase p = *failed;
  if (p == SetupPhase::check) {
    start();
    return;
  }
  // A failed direct download goes back to the licence phase, where the token or the source can be
  // changed, instead of repeating the same attempt.
  if (p == SetupPhase::model && useVuduva_) {
    backToLicense();
    return;
  }
  if (p == SetupPhase::engine || p == SetupPhase::model || p == SetupPhase::config) {
    reset(p);
    queue_ = phasesFrom(p);
    runNextPhase();
    return;
  }
  states_[p] = SetupStepState::pending;
  notify();
}

// The engine's state is left alone, so an `install` with the same punctuation choice can go
// straight to the model phase.
void SetupFlow::backToLicense() {
  states_[SetupPhase::model] = SetupStepState::pending;
  states_[SetupPhase::config] = SetupStepState::pending;
  phase_ = SetupPhase::license;
  states_[SetupPhase::license] = SetupStepState::running;
  detail_.clear();
  notify();
}

void SetupFlow::cancelDownload() {
  if (!running_ || phase_ != SetupPhase::model || cancelRequested_) return;
  // Set before the runner is told, so the request is already on record if the tool ends within the
  // call. It also turns a second cancel into nothing, until the next model phase clears it.
  cancelRequested_ = true;
  report("cancel", {{"command", DiagnosticValue::s("models")}});
  runner_->cancel();
}

// Continues a paused download with model and config, leaving the engine phase out. A direct
// download returns to the licence phase instead.
void SetupFlow::resumeDownload() {
  if (running_ || probing_ || !paused_) return;
  paused_ = false;
  if (useVuduva_) {
    backToLicense();
    return;
  }
  reset(SetupPhase::model);
  queue_ = {SetupPhase::model, SetupPhase::config};
  runNextPhase();
}

void SetupFlow::continuePermissions() {
  if (running_ || phase_ != SetupPhase::permissions) return;
  states_[SetupPhase::permissions] = SetupStepState::done;
  phase_ = SetupPhase::done;
  states_[SetupPhase::done] = SetupStepState::done;
  report("done");
  notify();
}

// Runs an install for a given edition without the check and licence phases. Both are marked done
// and the licence counts as accepted, so a caller must have settled the terms beforehand. An
// unknown edition id, or a busy flow, makes the call do nothing.
void SetupFlow::beginInstallRun(const std::string& edition, bool punctuation) {
  if (running_ || probing_ || (edition != "lite" && edition != "pro")) return;
  started_ = true;
  edition_ = edition;
  editionChoices_.clear();
  editionWhy_.clear();
  licenseAccepted_ = true;
  useVuduva_ = false;
  paused_ = false;
  wipeToken();
  punctuation_ = punctuation;
  // Covers engine and later phases, so the two earlier ones have to be set to done by hand.
  reset(SetupPhase::engine);
  states_[SetupPhase::check] = SetupStepState::done;
  states_[SetupPhase::license] = SetupStepState::done;
  queue_ = {SetupPhase::engine, SetupPhase::model, SetupPhase::config};
  runNextPhase();
}

void SetupFlow::beginSwitch(const std::string& edition, bool punctuationWasOn) {
  // The add-on is carried over when it was on and its files are still on disk; otherwise the
  // switch would bring in an extra download.
  beginInstallRun(edition, punctuationWasOn && punctuationOnDisk());
}

void SetupFlow::beginAddOn(const std::string& edition) { beginInstallRun(edition, true); }

void SetupFlow::cancel() { runner_->cancel(); }

// Takes over the edition named on disk once the flow is at permissions or later. Before that the
// edition is the user's choice for the coming install and must not be overwritten. With no
// readable document the current edition stays.
void SetupFlow::followInstalledEdition() {
  if (running_ || probing_ || rawValue(phase_) < rawValue(SetupPhase::permissions)) return;
  const auto installed = InstalledEdition::read(paths_.engineConfig());
  if (!installed || installed == edition_) return;
  edition_ = installed;
  notify();
}

}  // namespace tavrin
