// DiagnosticsTexts: the two plain texts of the diagnostics bundle, system.txt
// and settings.txt, made from values the controller hands in. They hold no
// audio, transcript text or personal data: user texts become character counts
// or placeholders, device identities placeholders, and every path and free
// text passes the log's redaction. Pure functions except `liveMemoryLines`,
// which runs two system tools (background threads only).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/diagnostic_value.h"
#include "platform/json.h"
#include "platform/system_facts_source.h"

namespace tavrin {

class DiagnosticsTexts {
 public:
  DiagnosticsTexts() = delete;

  // Facts the controller knows besides its launch fields.
  struct SystemState {
    std::string exportedAt;         // ISO 8601 with offset
    std::string memoryPressureApp;  // "normal" until the system reports otherwise
    bool modelLoaded = false;
    bool modelReady = false;
  };

  // The effective values of the main settings, as the controller resolves them.
  struct EffectiveSettings {
    std::string language, scriptMode, asrProfile, memoryPolicy, primaryShortcut;
    bool alternativeShortcut = false;
    bool punctuationEnabled = false;
    std::int64_t recordingLimitSeconds = 30;
    bool longSupported = false;
    std::int64_t captureLimitSeconds = 30;
    bool pauseMedia = false;
    bool textRulesEnabled = false, numbersAsDigits = false, removeFillers = false, spokenSymbolsEverywhere = false;
    bool historyEnabled = false;
    std::string indicatorSize = "comfort";
    bool showResultText = true;
    std::string microphoneUID;
    std::int64_t recoveryUnresolved = 0;
    std::string python, worker, engineConfig, dataFolder, logFolder;
  };

  using ToolRunner = std::function<std::string(const std::string& path, const std::vector<std::string>& arguments,
                                               double timeoutSeconds)>;

  // A launch field's value: integers in decimal, reals "%.3f" ("nan" when not
  // finite), Booleans "true"/"false", texts redacted, cut to 200 and quoted.
  static std::string launchValue(const DiagnosticValue& value);
  static std::vector<std::string> systemLines(const DiagnosticFields& launchFields, const SystemState& state);
  // The 12 lines of the memory situation; the tools run through `runTool`.
  static std::vector<std::string> liveMemoryLines(const platform::SystemFactsSource& source,
                                                  const ToolRunner& runTool);

  // A stored preference value at a nesting depth (0 at the top).
  static std::string describe(const platform::Json& value, int depth);
  // settings.txt: header, "# stored" (sorted keys), "# effective"; ends with a line feed.
  static std::string settingsText(const std::string& domain, const platform::Json& stored,
                                  const EffectiveSettings& effective);

  // The first `limit` characters plus "…" when longer.
  static std::string cut(std::string_view text, std::size_t limit);
};

}  // namespace tavrin
