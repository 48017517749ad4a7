// SettingsSelfTestRulesLog: a fresh diagnostics log in its own temporary
// folder that takes every line logged through the controller's log while it
// lives (the controller's log is diverted into it), so a check group reads
// exactly what the controller wrote meanwhile. Enabled, level info, nothing
// mirrored to the system log. Ending it puts the controller's log back
// first, then closes the log and removes its folder (errors ignored). Owned
// by the group that made it; main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace tavrin {

class DiagnosticsLog;

class SettingsSelfTestRulesLog {
 public:
  static constexpr const char* folderPrefix = "tavrin-rules-log-";

  // Makes a new log in `folder` (which must exist) and diverts `controllerLog` into it.
  SettingsSelfTestRulesLog(DiagnosticsLog& controllerLog, std::filesystem::path folder);
  ~SettingsSelfTestRulesLog();
  SettingsSelfTestRulesLog(const SettingsSelfTestRulesLog&) = delete;
  SettingsSelfTestRulesLog& operator=(const SettingsSelfTestRulesLog&) = delete;

  // Everything written so far: the log files joined, every run of spaces made one.
  std::string text();
  const std::filesystem::path& folder() const { return folder_; }
  // Puts the controller's log back, closes this one and removes its folder; once.
  void end();

 private:
  DiagnosticsLog& controllerLog_;
  DiagnosticsLog* previous_;
  std::filesystem::path folder_;
  std::unique_ptr<DiagnosticsLog> log_;
};

}  // namespace tavrin
