/*
 * Turns punctuation on or off, either by flipping the stored preference and restarting the worker
 * or, in bundle mode with something missing, by running a SetupFlow. The flow reports through
 * callbacks: flowChanged ends the run on failure and succeeded on success, both by moving flow_
 * into retired_. A non-null flow_ is therefore the mark of a run in progress, which toggle,
 * progress and the two quit methods test. At quit, cancelAtQuit comes first and restoreAtQuit once
 * the tool has ended, because the snapshot taken in start must go back last.
 */
#include "models/punctuation_add_on.h"

#include <algorithm>
#include <cstdio>

#include "foundation/size_text.h"
#include "setup/engine_document.h"
#include "models/punctuation_rules.h"
#include "platform/ui/progress_indicator.h"
#include "platform/ui/text_field.h"
#include "setup/edition_sizes.h"
#include "setup/setup_flow.h"
#include "setup/setup_process_runner.h"
#include "ui_kit/theme.h"

namespace tavrin {

namespace {

// An error while looking counts as missing, since this overload returns false instead of throwing.
bool present(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

PunctuationAddOn::PunctuationAddOn(const DictationPaths& paths, platform::Preferences& preferences,
                                   DiagnosticsLog& log, bool preview, Hooks hooks)
    : paths_(paths), preferences_(preferences), log_(log), preview_(preview), hooks_(std::move(hooks)) {}

// Cleared before any member is destroyed, so a callback the flow makes while it is being torn down
// finds the flag false and does nothing.
PunctuationAddOn::~PunctuationAddOn() { *alive_ = false; }

void PunctuationAddOn::log(DiagnosticLevel level, const std::string& event, const DiagnosticFields& fields) {
  log_.log(level, "settings", event, fields);
}

void PunctuationAddOn::uiChanged() const {
  if (hooks_.uiChanged) hooks_.uiChanged();
}

void PunctuationAddOn::settingsChanged() const {
  if (hooks_.settingsChanged) hooks_.settingsChanged();
}

bool PunctuationAddOn::onDisk() const {
  const std::filesystem::path data(paths_.setupData());
  return present(data / "models/cadence") && present(data / "envs/punct");
}

bool PunctuationAddOn::engineConfigHasPunctuation() const {
  const auto document = EngineDocument::read(paths_.engineConfig());
  // Only the key's presence counts, not its value; when no document can be had the answer is
  // false.
  return document && document->contains("punctuation");
}

void PunctuationAddOn::setPreference(bool on) {
  preferences_.set("punctuationEnabled", on);
  log(DiagnosticLevel::info, "change",
      {{"key", DiagnosticValue::s("punctuationEnabled")}, {"value", DiagnosticValue::b(on)}});
}

void PunctuationAddOn::toggle() {
  if (hooks_.canChangeSettings && !hooks_.canChangeSettings()) return;
  // A second press during a run is ignored, so there is one flow and one snapshot at a time.
  if (preview_ || flow_ || quitting_) return;
  const bool on = hooks_.punctuationEnabled && hooks_.punctuationEnabled();
  // The preference is left alone on this path; succeeded sets it once the run is through. Turning
  // off makes the rule false, so it never starts a flow.
  if (paths_.bundleMode() && PunctuationRules::punctuationNeedsSetup(!on, onDisk(), engineConfigHasPunctuation())) {
    return start();
  }
  setPreference(!on);
  if (hooks_.restartWorker) hooks_.restartWorker();
}

void PunctuationAddOn::start() {
  if (const auto refused = hooks_.refusal ? hooks_.refusal() : std::nullopt) {
    message_ = *refused;
    failed_ = false;
    log(DiagnosticLevel::info, "punctuation-refused", {{"reason", DiagnosticValue::s(*refused)}});
    return uiChanged();
  }
  // Captured before the flow exists, so the copy holds the documents as they were before setup
  // could change them.
  snapshot_ = ConfigSnapshot::capture(paths_.setupData(), paths_.setupAppConfig(), &log_);
  retired_.reset();
  flow_ = std::make_unique<SetupFlow>(paths_, hooks_.makeRunner ? hooks_.makeRunner() : nullptr);
  std::weak_ptr<bool> alive = alive_;
  // The flag is tested before quitting_, because quitting_ is a member and may no longer exist
  // when a late callback arrives.
  auto live = [this, alive] {
    const auto flag = alive.lock();
    return flag && *flag && !quitting_;
  };
  flow_->record = [this, live](const std::string& event, const DiagnosticFields& fields) {
    if (live()) log_.log(DiagnosticLevel::info, "setup", event, fields);
  };
  flow_->confirmReplace = [](const std::string&) { return true; };
  flow_->changed = [this, live] {
    if (live()) flowChanged();
  };
  flow_->engineReady = [this, live] {
    if (live()) succeeded();
  };
  failed_ = false;
  message_ = "Getting punctuation ready…";
  const std::string edition = hooks_.installedEdition ? hooks_.installedEdition() : "pro";
  log(DiagnosticLevel::info, "punctuation-addon-start",
      {{"edition", DiagnosticValue::s(edition)}, {"on_disk", DiagnosticValue::b(onDisk())}});
  uiChanged();
  flow_->beginAddOn(edition);
}

void PunctuationAddOn::flowChanged() {
  if (!flow_) return;
  const bool failedStep = flow_->state(SetupPhase::engine) == SetupStepState::failed ||
                          flow_->state(SetupPhase::model) == SetupStepState::failed ||
                          flow_->state(SetupPhase::config) == SetupStepState::failed;
  if (failedStep) {
    std::string text = flow_->errorText().value_or("");
    // Either part may be empty: "A" and "B" give "A B", while "B" alone gets no leading blank.
    if (!flow_->lastError().empty()) text += (text.empty() ? "" : " ") + flow_->lastError();
    const auto [title, detail] =
        hooks_.classify ? hooks_.classify(text) : std::pair<std::string, std::string>{"Install stopped", text};
    log(DiagnosticLevel::warn, "punctuation-addon-failed", {{"reason", DiagnosticValue::s(DiagnosticsLog::redact(text))}});
    // From here running() is false, so the hooks called below already see the run as ended. The
    // flow itself stays alive because this code runs inside its changed callback.
    retired_ = std::move(flow_);
    snapshot_.restore(log_);
    failed_ = true;
    message_ = title + ". " + detail + " Punctuation stays off.";
    uiChanged();
    settingsChanged();
    return;
  }
  const auto& meter = flow_->meter();
  if (flow_->phase() == SetupPhase::model && !flow_->verifying() && meter.total() > 0) {
    // The cap holds the share at 100% if done passes total, and the cast below cuts the decimals:
    // 2 of 3 shows as 66%.
    const double share = std::min(double(meter.done()) / double(meter.total()), 1.0);
    message_ = "Downloading punctuation… " + std::to_string(int(share * 100)) + "% · " +
               SizeText::progress(meter.done(), meter.total());
  } else if (flow_->phase() == SetupPhase::engine) {
    message_ = "Getting punctuation ready…";
    if (const auto progress = flow_->progress()) message_ += " " + std::to_string(int(*progress)) + "%";
  } else {
    message_ = "Checking…";
  }
  uiChanged();
}

void PunctuationAddOn::succeeded() {
  if (!flow_) return;
  const std::string edition = hooks_.installedEdition ? hooks_.installedEdition() : "pro";
  retired_ = std::move(flow_);
  // Success keeps the new documents, so the saved ones are let go. The message is emptied too,
  // which lets noteText fall back to its standing line.
  snapshot_.clear();
  failed_ = false;
  message_.clear();
  // Set before reloadModel, so a hook that reads the preference finds punctuation on.
  setPreference(true);
  log(DiagnosticLevel::info, "punctuation-addon-done", {{"edition", DiagnosticValue::s(edition)}});
  if (hooks_.reloadModel) hooks_.reloadModel("punctuation-added");
  if (hooks_.showStatus) {
    hooks_.showStatus("Ready", hooks_.readyHint ? hooks_.readyHint() : "", StatusTone::ready, std::nullopt);
  }
  uiChanged();
  settingsChanged();
  if (hooks_.restartLater) hooks_.restartLater();
}

void PunctuationAddOn::cancelAtQuit() {
  if (!flow_) return;
  // Set before cancel, so reports that the cancel itself causes are dropped and not handled as a
  // failure.
  quitting_ = true;
  flow_->cancel();
}

void PunctuationAddOn::restoreAtQuit() {
  // After a run that failed or succeeded flow_ is null, and the documents stay as that ending left
  // them.
  if (!flow_) return;
  quitting_ = true;
  flow_->cancel();
  // The flow goes before the documents come back, so it can't act on them after the restore.
  flow_.reset();
  snapshot_.restore(log_);
}

std::string PunctuationAddOn::noteText() const {
  // A refusal, progress or failure text takes precedence over the standing line until a later
  // start replaces it or a success clears it.
  if (!message_.empty()) return message_;
  if (!paths_.bundleMode() || preview_) return "";
  const double memory = hooks_.memoryGB ? hooks_.memoryGB() : 0;
  return PunctuationRules::punctuationSettingsLine(onDisk(), memory, EditionSizes::read(paths_.setupRepo()).punctuationGB());
}

PunctuationAddOn::Progress PunctuationAddOn::progress() const {
  Progress progress;
  if (!flow_) return progress;
  progress.visible = true;
  const auto& meter = flow_->meter();
  if (flow_->phase() == SetupPhase::model && !flow_->verifying() && meter.total() > 0) {
    // 50 of 200 gives 25. Without a known total, percent stays empty and sync shows an
    // indeterminate bar.
    progress.percent = std::min(double(meter.done()) / double(meter.total()), 1.0) * 100;
  }
  return progress;
}

void PunctuationAddOn::sync(const Views& views) const {
  const std::string text = noteText();
  if (views.note) {
    views.note->setStringValue(text);
    views.note->setTextColor(failed_ ? SettingsTheme::error() : SettingsTheme::secondary());
  }
  if (views.row) views.row->setHidden(text.empty());
  if (!views.bar) return;
  const Progress shown = progress();
  views.bar->setHidden(!shown.visible);
  if (!shown.visible) return views.bar->stopAnimation();
  views.bar->setIndeterminate(!shown.percent.has_value());
  if (shown.percent) {
    views.bar->setDoubleValue(*shown.percent);
  } else {
    views.bar->startAnimation();
  }
}

}  // namespace tavrin
