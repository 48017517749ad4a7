/*
 * Builds the system facts and the settings report as text. launchValue and describe turn typed
 * values into short text, with strings redacted, cut and quoted; describe also walks arrays and
 * objects and drops forbidden keys. storedLine stands in front of describe and puts placeholders
 * or counts in place of personal preferences. settingsText joins the stored preferences and the
 * effective ones into one finished text, while systemLines and liveMemoryLines return separate
 * entries for the caller to join. Memory figures come from DiagnosticsSystem, and tool output
 * through the runner passed in.
 */
#include "support/diagnostics_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/diagnostics_log.h"
#include "platform/keyboard/key_event.h"
#include "platform/keyboard/key_words.h"
#include "platform/unicode.h"
#include "support/diagnostics_system.h"

namespace tavrin {
namespace {

using platform::Json;

const char* boolText(bool value) { return value ? "true" : "false"; }

// Three lengths have names of their own; every other value, the default 30 included, reads "30
// seconds".
std::string recordingLimitName(std::int64_t seconds) {
  switch (seconds) {
    case 120: return "2 minutes";
    case 600: return "10 minutes";
    case 1800: return "30 minutes";
    default: return "30 seconds";
  }
}

// The named keys must be caught before the last line, since describe would print their contents. A
// new preference that holds personal text needs its own branch here.
std::string storedLine(const std::string& key, const Json& value) {
  if (key == "microphoneUID") {
    // Checked first because get_ref throws when the value isn't a string.
    if (!value.is_string()) return key + ": ?";
    return key + ": " + (value.get_ref<const std::string&>().empty() ? "system default" : "<custom device>");
  }
  if (key == "microphoneName") return key + ": <device name>";
  if (key == "customStylePrompt") {
    // Counts characters as a reader sees them, so an emoji made of several code points is one. A
    // value of another type counts as 0.
    std::size_t count = value.is_string() ? platform::graphemeCount(value.get_ref<const std::string&>()) : 0;
    return key + ": <" + std::to_string(count) + " characters>";
  }
  if (key == "resolvedRecoveryAudio") {
    std::size_t count = value.is_array() ? value.size() : 0;
    return key + ": " + std::to_string(count) + " resolved recordings";
  }
  return DiagnosticsLog::redact(key) + ": " + DiagnosticsTexts::describe(value, 0);
}

// Sorting here keeps the report's order independent of how the JSON object stores its keys. The
// order is by bytes, so "Zoom" comes before "apple".
std::vector<std::string> sortedKeys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Names only the kind of a value, for containers nested too deep to print and for null.
std::string typeName(const Json& value) {
  if (value.is_array()) return "<Array>";
  if (value.is_object()) return "<Dictionary>";
  if (value.is_null()) return "<Null>";
  return "<Value>";
}

std::string numberText(const Json& value) {
  // Integers keep their exact digits; going through double would round large ones.
  if (value.is_number_integer()) return value.dump();
  double number = value.get<double>();
  // JSON has no way to write infinity or NaN, so both are caught before the dump.
  if (!std::isfinite(number)) return "nan";
  return platform::dumpJson(value, platform::kJsonCompact);
}

}  // namespace

std::string DiagnosticsTexts::cut(std::string_view text, std::size_t limit) {
  // A text never has more characters than bytes, so a short one skips the slower count. The
  // ellipsis comes on top of the limit: 350 characters with a limit of 300 give 300 plus "…".
  if (text.size() <= limit || platform::graphemeCount(text) <= limit) return std::string(text);
  return platform::graphemePrefix(text, limit) + "\u2026";
}

std::string DiagnosticsTexts::launchValue(const DiagnosticValue& value) {
  switch (value.kind()) {
    case DiagnosticValue::Kind::integer: return std::to_string(value.intValue());
    case DiagnosticValue::Kind::boolean: return boolText(value.boolValue());
    case DiagnosticValue::Kind::real: {
      if (!std::isfinite(value.doubleValue())) return "nan";
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.3f", value.doubleValue());
      return buffer;
    }
    // Redaction comes before the cut, because a path or secret cut in half might no longer be
    // recognised. Quoting comes last so that the closing quote isn't cut away.
    case DiagnosticValue::Kind::token: return DiagnosticsLog::quote(cut(DiagnosticsLog::redact(value.tokenValue()), 200));
  }
  return "";
}

std::vector<std::string> DiagnosticsTexts::systemLines(const DiagnosticFields& launchFields, const SystemState& state) {
  std::vector<std::string> lines{"Tavrin system facts (no audio, no transcripts, no personal data)"};
  // Launch fields come first, in their own order, followed by the four facts from the state.
  for (const auto& [key, value] : launchFields) lines.push_back(key + ": " + launchValue(value));
  lines.push_back("exported_at: " + state.exportedAt);
  lines.push_back("memory_pressure_app: " + state.memoryPressureApp);
  lines.push_back(std::string("model_loaded: ") + boolText(state.modelLoaded));
  lines.push_back(std::string("model_ready: ") + boolText(state.modelReady));
  return lines;
}

// The headings keep the historical command names, while the text below them comes from vmstat and
// the kernel's pressure file. The runner is called with a 5 second limit, and the caller waits for
// it.
std::vector<std::string> DiagnosticsTexts::liveMemoryLines(const platform::SystemFactsSource& source,
                                                           const ToolRunner& runTool) {
  // Kept as an optional so that a real 0 percent can be told from "unknown"; hw.memsize shows 0
  // when it can't be read.
  auto level = DiagnosticsSystem::sysctlInteger("kern.memorystatus_level", source);
  return {"",
          "# memory (sysctl)",
          "hw.memsize: " + std::to_string(DiagnosticsSystem::sysctlInteger("hw.memsize", source).value_or(0)),
          "kern.memorystatus_vm_pressure_level: " + DiagnosticsSystem::pressureLevel(source),
          "kern.memorystatus_level (free %): " + (level ? std::to_string(*level) : std::string("unknown")),
          "vm.swapusage: " + DiagnosticsSystem::swapUsage(source),
          "",
          "# vm_stat",
          runTool("/usr/bin/vmstat", {"-s"}, 5.0),
          "",
          "# memory_pressure -Q",
          source.readFile("/proc/pressure/memory", 4096).has_value()
              ? DiagnosticsLog::redact(*source.readFile("/proc/pressure/memory", 4096))
              : std::string("unavailable")};
}

// Calls itself with depth + 1 for each nested value. From depth 0, {"a": {"b": {"c": 1}}} gives
// {a: {b: <Dictionary>}}, as the innermost object is met at depth 2.
std::string DiagnosticsTexts::describe(const Json& value, int depth) {
  if (value.is_string()) return DiagnosticsLog::quote(cut(DiagnosticsLog::redact(value.get_ref<const std::string&>()), 300));
  if (value.is_boolean()) return boolText(value.get<bool>());
  if (value.is_number()) return numberText(value);
  if (value.is_binary()) return "<data " + std::to_string(value.get_binary().size()) + " bytes>";
  // Comes after the simple types, so strings, Booleans and numbers still print at this depth and
  // only containers are reduced to a type name. This also bounds the recursion.
  if (depth >= 2) return typeName(value);
  if (value.is_array()) {
    std::string out = "[";
    // Of 25 elements the first 20 are printed, followed by ", …".
    std::size_t shown = std::min<std::size_t>(value.size(), 20);
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) out += ", ";
      out += describe(value[i], depth + 1);
    }
    if (value.size() > 20) out += ", \u2026";
    return out + "]";
  }
  if (value.is_object()) {
    std::string out = "{";
    bool first = true;
    for (const auto& key : sortedKeys(value)) {
      // Skipped before the separator is written, so a dropped key leaves no stray comma and no
      // trace in the output.
      if (DiagnosticsLog::isForbiddenKey(key)) continue;
      if (!first) out += ", ";
      first = false;
      out += key + ": " + describe(value.at(key), depth + 1);
    }
    return out + "}";
  }
  return typeName(value);
}

std::string DiagnosticsTexts::settingsText(const std::string& domain, const Json& stored,
                                           const EffectiveSettings& e) {
  std::vector<std::string> lines{"Tavrin preferences (paths shortened to ~; no transcripts, history or replacement rules)",
                                 "domain: " + domain, "", "# stored"};
  // Anything but an object leaves the "# stored" heading with no lines under it.
  if (stored.is_object()) {
    for (const auto& key : sortedKeys(stored)) {
      // Top-level keys pass the same filter as nested ones: a stored transcript never shows.
      if (DiagnosticsLog::isForbiddenKey(key)) continue;
      lines.push_back(storedLine(key, stored.at(key)));
    }
  }
  auto redacted = [](const std::string& path) { return DiagnosticsLog::redact(path); };
  // The microphone line uses the same two phrases as storedLine, so the device identifier appears
  // in neither section. The backup shortcut is always Control and Option, with D or Space as its
  // key.
  std::vector<std::string> effective{
      "",
      "# effective",
      "language: " + e.language,
      "scriptMode: " + e.scriptMode,
      "asrProfile: " + e.asrProfile,
      "memoryPolicy: " + e.memoryPolicy,
      "primaryShortcut: " + e.primaryShortcut,
      "backupShortcut: " + platform::KeyWords::spelledChord(platform::ModifierFlag::control | platform::ModifierFlag::option,
                                                          e.alternativeShortcut ? "D" : "Space"),
      std::string("punctuationEnabled: ") + boolText(e.punctuationEnabled),
      "recordingLimit: " + recordingLimitName(e.recordingLimitSeconds) + " (long supported: " +
          boolText(e.longSupported) + ")",
      "captureLimitSeconds: " + std::to_string(e.captureLimitSeconds),
      std::string("pauseMedia: ") + boolText(e.pauseMedia),
      std::string("textRulesEnabled: ") + boolText(e.textRulesEnabled),
      std::string("numbersAsDigits: ") + boolText(e.numbersAsDigits),
      std::string("removeFillers: ") + boolText(e.removeFillers),
      std::string("spokenSymbolsEverywhere: ") + boolText(e.spokenSymbolsEverywhere),
      std::string("historyEnabled: ") + boolText(e.historyEnabled),
      "indicatorSize: " + e.indicatorSize,
      std::string("showResultText: ") + boolText(e.showResultText),
      std::string("microphone: ") + (e.microphoneUID.empty() ? "system default" : "<custom device>"),
      "recoverySaved: " + std::to_string(e.recoveryUnresolved) + " unresolved",
      "python: " + redacted(e.python),
      "worker: " + redacted(e.worker),
      "engineConfig: " + (e.engineConfig.empty() ? std::string("none") : redacted(e.engineConfig)),
      "dataFolder: " + redacted(e.dataFolder),
      "logFolder: " + redacted(e.logFolder)};
  lines.insert(lines.end(), effective.begin(), effective.end());
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace tavrin
