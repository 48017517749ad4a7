/*
 * Diverts the controller's log into a temporary one, reads it back from its files, and restores
 * the earlier diversion at the end.
 */
#include "selftest/settings/settings_selftest_rules_log.h"

#include "selftest/settings/settings_selftest_probes.h"
#include "foundation/diagnostics_log.h"

namespace tavrin {

// The earlier diversion is remembered before the new one replaces it, so nested diversions unwind
// correctly.
SettingsSelfTestRulesLog::SettingsSelfTestRulesLog(DiagnosticsLog& controllerLog, std::filesystem::path folder)
    : controllerLog_(controllerLog), previous_(controllerLog.diversion()), folder_(std::move(folder)) {
  log_ = std::make_unique<DiagnosticsLog>(folder_, true, DiagnosticLevel::info);
  log_->setMirrorWarningsToSystemLog(false);
  controllerLog_.divertTo(log_.get());
}

SettingsSelfTestRulesLog::~SettingsSelfTestRulesLog() { end(); }

std::string SettingsSelfTestRulesLog::text() {
  if (!log_) return "";
  // The text is read from the files, so pending lines must be written first.
  log_->flushSync();
  return SettingsSelfTestProbes::logText(folder_);
}

void SettingsSelfTestRulesLog::end() {
  // Makes a second call harmless, as when the destructor follows an explicit end.
  if (!log_) return;
  // Nothing may log into this one once it is gone.
  controllerLog_.divertTo(previous_);
  log_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace tavrin
