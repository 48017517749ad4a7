// A settings window on a private preferences domain and log, with a change
// gate the test opens and closes, and the pages the test asks for.
#pragma once

#include <memory>
#include <string>

#include "foundation/diagnostics_log.h"
#include "platform/preferences.h"
#include "settings/settings_window.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

class SettingsFixture {
 public:
  SettingsFixture()
      : preferences("test.settings", dir.path() / "prefs"), log(dir.path() / "logs", true), options(preferences) {
    options.log = &log;
    options.controller.canChangeSettings = [this] { return gateOpen; };
    options.controller.statusText = [this] { return status; };
    options.controller.showStatus = [this](const std::string& headline, const std::string& hint) {
      status = headline;
      statusHint = hint;
    };
    options.controller.perform = [this](const std::string& action) {
      performed.push_back(action);
      return true;
    };
    options.controller.answers = [](const std::string&) { return true; };
  }

  SettingsWindow& window() {
    if (!window_) window_ = std::make_unique<SettingsWindow>(options);
    return *window_;
  }
  // The log's lines so far.
  std::string logText() {
    log.flushSync();
    return readFile(dir.path() / "logs" / DiagnosticsLog::fileName);
  }

  TempDir dir;
  platform::Preferences preferences;
  DiagnosticsLog log;
  SettingsWindow::Options options;
  bool gateOpen = true;
  std::string status;
  std::string statusHint;
  std::vector<std::string> performed;

 private:
  std::unique_ptr<SettingsWindow> window_;
};

}  // namespace tavrin::testing
