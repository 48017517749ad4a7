// A home folder with a setup folder, preferences and a log for the models tests.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/diagnostics_log.h"
#include "foundation/dictation_paths.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

// Shared base for the models tests. It creates neither the setup folder nor any document itself; a
// derived fixture or test writes what it needs.
class ModelsFixture {
 public:
  ModelsFixture() : preferences("com.test.models", home.path() / "prefs") {}

  // The packaged layout (no app config) unless `config` adds keys, e.g. {"SUPPORTS_LEGACY_PROFILES", "true"}.
  DictationPaths paths(std::map<std::string, std::string> extra = {}) const {
    // Extra keys come without their prefix, so {"CONFIG", x} becomes VEMO_DICTATION_CONFIG. They
    // are assigned after the two defaults, so an extra SETUP_DATA would replace the default
    // folder.
    DictationPaths::Environment environment = {{"VEMO_DICTATION_SETUP_DATA", setupData().string()},
                                               {"VEMO_DICTATION_ROOT", repo().string()}};
    for (const auto& [key, value] : extra) environment["VEMO_DICTATION_" + key] = value;
    return DictationPaths(environment, home.path().string(), repo().string(), std::nullopt);
  }
  std::filesystem::path setupData() const { return home.path() / "setup-data"; }
  std::filesystem::path repo() const { return home.path() / "repo"; }
  std::filesystem::path engineJson() const { return setupData() / "engine.json"; }
  void writeEngine(const std::string& text) const { writeFile(engineJson(), text); }
  void writeEngineJson(const platform::Json& document) const { writeFile(engineJson(), document.dump()); }

  std::string logText() {
    // Log lines may still be waiting to be written. Without the flush a test could read the log
    // too early and miss the line it looks for.
    log->flushSync();
    return readFile(home.path() / "logs" / "vemovantle.log");
  }

  // Must stay the first member: preferences and log are built from its path, and it is destroyed
  // after them.
  TempDir home;
  platform::Preferences preferences;
  std::unique_ptr<DiagnosticsLog> log = std::make_unique<DiagnosticsLog>(home.path() / "logs");
};

}  // namespace tavrin::testing
