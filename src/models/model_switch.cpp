/*
 * Carries an edition switch from the user's choice to a reloaded model or back to the earlier
 * settings. `request` checks and asks about the licence, then `start` captures a configuration
 * snapshot and launches a setup flow. The flow's callbacks drive `flowChanged` and finish in
 * `succeeded`, which drops the snapshot, or `end`, which restores it. Both clear `target_`, so a
 * late callback finds nothing to do. At quit, `quitting_` silences the callbacks instead.
 */
#include "models/model_switch.h"

#include <algorithm>
#include <cstdio>

#include "foundation/size_text.h"
#include "models/engine_facts.h"
#include "platform/clock.h"
#include "platform/system_words.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "setup/setup_flow.h"
#include "setup/setup_process_runner.h"

namespace tavrin {

ModelSwitch::ModelSwitch(const DictationPaths& paths, platform::Preferences& preferences, DiagnosticsLog& log,
                         Hooks hooks)
    : paths_(paths), preferences_(preferences), log_(log), hooks_(std::move(hooks)) {}

// The flow's callbacks test this flag through a weak pointer before they use `this`.
ModelSwitch::~ModelSwitch() { *alive_ = false; }

void ModelSwitch::notify() {
  if (hooks_.changed) hooks_.changed();
}

void ModelSwitch::log(DiagnosticLevel level, const std::string& event, const DiagnosticFields& fields) {
  log_.log(level, "settings", event, fields);
}

bool ModelSwitch::licenceAccepted(const std::string& edition) const {
  // Agreement is stored per edition, for example under "licenceAccepted.pro"; a missing value
  // means not yet agreed.
  return preferences_.storedBool("licenceAccepted." + edition).value_or(false);
}

std::optional<std::string> ModelSwitch::refusal() const {
  // The hook is asked first, so its reason wins over the one about the configuration path.
  if (auto refused = hooks_.refusal ? hooks_.refusal() : std::nullopt) return refused;
  // The tool writes the setup folder's document; one read from elsewhere would never see the switch.
  if (paths_.engineConfig() != paths_.setupData() + "/engine.json") return std::string(ownConfigRefusal);
  return std::nullopt;
}

void ModelSwitch::request(const std::string& edition) {
  if (const auto refused = refusal()) {
    log(DiagnosticLevel::info, "change-model-refused", {{"reason", DiagnosticValue::s(*refused)}});
    message_ = *refused;
    // Nothing was attempted, so a refusal isn't marked as a failed switch.
    failed_ = false;
    if (hooks_.showStatus) hooks_.showStatus("Can't change the model now", *refused, StatusTone::problem, std::nullopt);
    return notify();
  }
  // An unknown edition, the installed one and one this machine can't run are dropped without a
  // message.
  if (edition != "pro" && edition != "lite") return;
  if (hooks_.installedEdition && edition == hooks_.installedEdition()) return;
  if (hooks_.unavailableReason && hooks_.unavailableReason(edition)) return;
  if (!licenceAccepted(edition)) {
    const bool agreed = hooks_.confirmLicence && hooks_.confirmLicence(edition);
    if (!agreed) {
      log(DiagnosticLevel::info, "model-switch-cancelled",
          {{"to", DiagnosticValue::s(edition)}, {"at", DiagnosticValue::s("licence")}});
      return;
    }
    // Stored before the second pass, which would otherwise show the licence dialog again.
    preferences_.set("licenceAccepted." + edition, true);
    // The world may have moved while the dialog showed (a switch started or
    // ended, a take began): the agreed switch passes the checks again.
    return request(edition);
  }
  start(edition);
}

void ModelSwitch::start(const std::string& edition) {
  // Captured before the flow exists, so it holds the settings from before the switch for `end` to
  // put back.
  snapshot_ = ConfigSnapshot::capture(paths_.setupData(), paths_.setupAppConfig(), &log_);
  // The previous run's flow, kept since its last callback, can be released now.
  retired_.reset();
  flow_ = std::make_unique<SetupFlow>(paths_, hooks_.makeRunner ? hooks_.makeRunner() : nullptr);
  std::weak_ptr<bool> alive = alive_;
  // The flag is tested before `quitting_`, because reading a member needs the object to be alive.
  auto live = [this, alive] {
    const auto flag = alive.lock();
    return flag && *flag && !quitting_;
  };
  flow_->record = [this, live](const std::string& event, const DiagnosticFields& fields) {
    if (live()) log_.log(DiagnosticLevel::info, "setup", event, fields);
  };
  // The user has already asked for this switch, so the flow's replace question is answered yes.
  flow_->confirmReplace = [](const std::string&) { return true; };
  flow_->changed = [this, live] {
    if (live()) flowChanged();
  };
  flow_->engineReady = [this, live] {
    if (live()) succeeded();
  };
  // `target_` is cleared when the switch ends; `lastTarget_` stays so that `retry` knows what to
  // ask for.
  target_ = lastTarget_ = edition;
  startedAt_ = platform::uptime();
  cancelling_ = false;
  failed_ = false;
  message_ = "Switching to " + EngineFacts::editionTitle(edition) + "…";
  log(DiagnosticLevel::info, "model-switch-start", {{"to", DiagnosticValue::s(edition)}});
  notify();
  // Comes last because `flowChanged` and `succeeded` ignore callbacks while `target_` is unset,
  // and the flow may report at once.
  flow_->beginSwitch(edition, hooks_.punctuationEnabled && hooks_.punctuationEnabled());
}

void ModelSwitch::flowChanged() {
  if (!flow_ || !target_) return;
  const bool failedStep = flow_->state(SetupPhase::engine) == SetupStepState::failed ||
                          flow_->state(SetupPhase::model) == SetupStepState::failed ||
                          flow_->state(SetupPhase::config) == SetupStepState::failed;
  // While cancelling, a failed step or a paused flow both mean the work has stopped. The error
  // text is dropped, since the user asked for this.
  if (cancelling_ && (failedStep || flow_->paused())) return end(true, "");
  if (!cancelling_ && failedStep) {
    // Either text may be empty; the space goes in only when both are present.
    std::string text = flow_->errorText().value_or("");
    if (!flow_->lastError().empty()) text += (text.empty() ? "" : " ") + flow_->lastError();
    return end(false, text);
  }
  const auto& meter = flow_->meter();
  if (flow_->phase() == SetupPhase::model && !flow_->verifying() && flow_->downloadSeen()) {
    // A total below 1 shows 0% and avoids dividing by zero, and the cap holds the share at 100%.
    // With 250 of 1000 bytes done the message says 25%; fractions are cut off.
    const double share =
        meter.total() < 1 ? 0.0 : std::min(double(meter.done()) / double(meter.total()), 1.0);
    message_ = "Downloading… " + std::to_string(int(share * 100)) + "% · " + SizeText::progress(meter.done(), meter.total());
  } else if (flow_->phase() == SetupPhase::engine) {
    message_ = "Getting things ready…";
    if (const auto progress = flow_->progress()) message_ += " " + std::to_string(int(*progress)) + "%";
  } else {
    message_ = "Checking…";
  }
  notify();
}

// Gives a number only during the download itself. An unknown total yields none here, where the
// message shows 0%.
std::optional<double> ModelSwitch::percent() const {
  if (!flow_ || flow_->phase() != SetupPhase::model || !flow_->downloadSeen() || flow_->verifying()) return std::nullopt;
  const auto& meter = flow_->meter();
  if (meter.total() <= 0) return std::nullopt;
  return std::min(double(meter.done()) / double(meter.total()), 1.0) * 100;
}

void ModelSwitch::succeeded() {
  // `target_` is already empty after a finished or ended switch, so a repeated call does nothing.
  if (!target_) return;
  const std::string edition = *target_;
  const auto seconds = static_cast<std::int64_t>(platform::uptime() - startedAt_);
  // Read before the flow is moved away on the next line.
  const bool punctuation = flow_ && flow_->punctuation();
  // This runs inside one of the flow's own callbacks, so destroying the flow here would destroy
  // the function being executed. It is parked until the next `start`.
  retired_ = std::move(flow_);
  target_.reset();
  // `restoreAtQuit` restores without asking how the last switch ended, so the snapshot is cleared
  // once the new settings are to stay.
  snapshot_.clear();
  failed_ = false;
  preferences_.set("licenceAccepted." + edition, true);
  // The flow may finish with a different punctuation choice than the stored one; the preference
  // then follows what was installed.
  const bool punctuationChanged = hooks_.punctuationEnabled && punctuation != hooks_.punctuationEnabled();
  if (punctuationChanged) {
    preferences_.set("punctuationEnabled", punctuation);
    log(DiagnosticLevel::info, "change",
        {{"key", DiagnosticValue::s("punctuationEnabled")}, {"value", DiagnosticValue::b(punctuation)}});
  }
  log(DiagnosticLevel::info, "model-switch-done", {{"to", DiagnosticValue::s(edition)}, {"seconds", DiagnosticValue::i(seconds)}});
  message_ = "Now using " + EngineFacts::editionTitle(edition);
  // Its files were gone, so the new edition came without it: say so rather than let it vanish.
  if (punctuationChanged && !punctuation) message_ += ". " + std::string(punctuationOffNote);
  if (hooks_.reloadModel) hooks_.reloadModel("model-switched");
  if (hooks_.showStatus) {
    hooks_.showStatus("Ready", hooks_.readyHint ? hooks_.readyHint() : "", StatusTone::ready, std::nullopt);
  }
  notify();
  if (hooks_.reopenSettings) hooks_.reopenSettings();
  if (hooks_.restartLater) hooks_.restartLater();
}

// Shared ending for cancelled and failed switches. Both restore the settings, but only a failure
// sets `failed_` and shows a problem status.
void ModelSwitch::end(bool cancelled, const std::string& text) {
  const std::string edition = target_.value_or("");
  retired_ = std::move(flow_);
  target_.reset();
  cancelling_ = false;
  // Done before `installedEdition` is asked below, so the message is built after the earlier
  // settings are back.
  snapshot_.restore(log_);
  if (cancelled) {
    log(DiagnosticLevel::info, "model-switch-cancelled", {{"to", DiagnosticValue::s(edition)}});
    const std::string installed = hooks_.installedEdition ? hooks_.installedEdition() : "pro";
    message_ = "Cancelled. Still using " + EngineFacts::editionTitle(installed) + ".";
    failed_ = false;
    return notify();
  }
  const auto [title, detail] =
      hooks_.classify ? hooks_.classify(text) : std::pair<std::string, std::string>{"Couldn't switch", text};
  log(DiagnosticLevel::warn, "model-switch-failed",
      {{"to", DiagnosticValue::s(edition)}, {"reason", DiagnosticValue::s(DiagnosticsLog::redact(text))}});
  message_ = title + ". " + detail;
  failed_ = true;
  if (hooks_.showStatus) hooks_.showStatus("Couldn't switch the model", detail, StatusTone::problem, std::nullopt);
  notify();
}

bool ModelSwitch::confirmLicence(const std::string& edition, const std::function<void()>& readLicence) {
  // Reading the licence brings the alert up again. Only the first button agrees; an answer other
  // than the first or third counts as cancel.
  for (;;) {
    platform::Alert alert;
    alert.messageText = "Licence for " + EngineFacts::editionTitle(edition);
    alert.informativeText =
        edition == "lite" ? platform::SystemWords::say("Free to use, for personal and work. Runs on your Mac. Your voice never leaves it.")
                          : platform::SystemWords::say("Free to use, for personal and work. Runs on your Mac. No harmful uses: no "
                                                      "deepfakes, scams or spying.");
    alert.addButton("Agree and switch");
    alert.addButton("Cancel");
    alert.addButton("Read licence");
    platform::Application::shared().activate();
    const int answer = alert.runModal();
    if (answer == platform::ModalResponse::alertFirstButtonReturn) return true;
    if (answer != platform::ModalResponse::alertThirdButtonReturn) return false;
    if (readLicence) readLicence();
  }
}

void ModelSwitch::retry() {
  // Goes through `request`, so the refusal and licence checks apply again.
  if (lastTarget_) request(*lastTarget_);
}

void ModelSwitch::cancel() {
  if (!flow_ || cancelling_) return;
  // Set before the flow is told to stop, because `flowChanged` uses it to tell a cancel from a
  // failure. The switch ends there, not here.
  cancelling_ = true;
  message_ = "Cancelling…";
  notify();
  // A running download is stopped on its own; in other phases the whole flow is cancelled.
  if (flow_->phase() == SetupPhase::model && flow_->running()) {
    flow_->cancelDownload();
  } else {
    flow_->cancel();
  }
}

void ModelSwitch::cancelAtQuit() {
  if (!flow_) return;
  // Set first so callbacks caused by the cancel are ignored. `end` therefore doesn't run, and
  // putting the settings back is left to `restoreAtQuit`.
  quitting_ = true;
  flow_->cancel();
}

void ModelSwitch::restoreAtQuit() {
  quitting_ = true;
  if (flow_) flow_->cancel();
  flow_.reset();
  target_.reset();
  // Restored last, after the flow has been cancelled and destroyed, so the flow object can't
  // change the settings afterwards.
  snapshot_.restore(log_);
}

}  // namespace tavrin
