/*
 * Lends the run's controller a private share pasteboard and a rules log, then puts the shared
 * state back for whatever runs next. Both are installed on demand, and restore undoes only the
 * installs that took place, while its general cleanup runs either way. A flag limits restore to
 * one pass, so the explicit call and the destructor can both reach it.
 */
#include "selftest/settings/settings_selftest_corrections_fixture.h"

#include <filesystem>

#include "app/app_assembly.h"
#include "app/settings_pages_wiring.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_rules_log.h"
#include "app/text_windows_wiring.h"
#include "controller/dictation.h"
#include "platform/uuid.h"
#include "settings/settings_window.h"
#include "text/text_rule_settings.h"

namespace tavrin {

// The random part of the name keeps two runs from sharing one pasteboard.
SettingsSelfTestCorrectionsFixture::SettingsSelfTestCorrectionsFixture(SettingsSelfTestContext& context)
    : context_(context), pasteboard_(pasteboardPrefix + platform::Uuid::random().string()) {}

SettingsSelfTestCorrectionsFixture::~SettingsSelfTestCorrectionsFixture() {
  // Also runs while a failed check unwinds: nothing may escape from here.
  try {
    restore();
  } catch (...) {
  }
}

SettingsSelfTestRulesLog& SettingsSelfTestCorrectionsFixture::installRulesLog() {
  // A second call returns the log already in use, so earlier lines are kept and no second folder
  // is made.
  if (rulesLog_) return *rulesLog_;
  const auto folder = context_.makeTemporaryFolder(SettingsSelfTestRulesLog::folderPrefix);
  rulesLog_ = std::make_unique<SettingsSelfTestRulesLog>(context_.controller().diag, folder);
  return *rulesLog_;
}

platform::Pasteboard& SettingsSelfTestCorrectionsFixture::installPasteboard() {
  pasteboard_.clearContents();
  // The controller gets a pointer to a member of this object, so restore has to clear it before
  // the fixture is destroyed.
  context_.controller().setSharePasteboardOverride(&pasteboard_);
  pasteboardInstalled_ = true;
  return pasteboard_;
}

std::string SettingsSelfTestCorrectionsFixture::rulesLogText() { return rulesLog_ ? rulesLog_->text() : ""; }

std::optional<std::string> SettingsSelfTestCorrectionsFixture::pasteboardString() const {
  return pasteboard_.stringForType();
}

void SettingsSelfTestCorrectionsFixture::restore() {
  if (restored_) return;
  // Set before the work starts, so if a step below throws, the destructor does not begin the
  // sequence a second time.
  restored_ = true;
  Dictation& controller = context_.controller();
  // The controller's own log first: what follows logs there again.
  if (rulesLog_) rulesLog_->end();
  if (pasteboardInstalled_) controller.setSharePasteboardOverride(nullptr);
  pasteboard_.clearContents();
  context_.assembly().textWindows().correctLast().cancelCorrectLast();
  controller.preferences.remove(TextRuleSettings::numbersAsDigitsKey);
  controller.preferences.remove(TextRuleSettings::removeFillersKey);
  // Only a preview's own corrections folder goes; never a data folder.
  if (controller.isPreview() && !controller.correctionsOverride) {
    // With an error code, remove_all reports a file system failure there instead of throwing, so
    // the remaining steps still run.
    std::error_code ignored;
    std::filesystem::remove_all(controller.correctionsURL().parent_path(), ignored);
  }
  controller.take.setLastTranscript("");
  // Comes after the corrections folder is removed and the preferences are cleared, so the page and
  // the controls are refreshed from the final state.
  context_.assembly().settingsPages().pages().corrections().rebuildCorrections();
  context_.settingsWindow().syncSettings();
  rulesLog_.reset();
}

}  // namespace tavrin
