/*
 * Checks stored values against a fixed table that pairs each key with a kind, and collects the
 * keys that fail. It only reads: nothing is repaired or removed, and the caller decides what to do
 * with the names.
 */
#include "controller/preference_kinds.h"

#include <cstdlib>

#include "platform/unicode.h"

namespace tavrin {

namespace {

enum class Kind { flag, text };

struct KeyKind {
  const char* key;
  Kind kind;
};

constexpr KeyKind kKinds[] = {
    {"askAgainEnabled", Kind::flag},        {"builtInMicWithBluetooth", Kind::flag},
    {"funLoadingWords", Kind::flag},        {"historyEnabled", Kind::flag},
    {"punctuationEnabled", Kind::flag},     {"showInDock", Kind::flag},
    {"showResultText", Kind::flag},         {"textRulesEnabled", Kind::flag},
    {"numbersAsDigits", Kind::flag},        {"removeFillers", Kind::flag},
    {"spokenSymbolsEverywhere", Kind::flag}, {"tidyWords", Kind::flag},
    {"pauseMedia", Kind::flag},             {"checkForUpdates", Kind::flag},
    {"alternativeShortcut", Kind::flag},    {"appearance", Kind::text},
    {"asrProfile", Kind::text},             {"dictationStyle", Kind::text},
    {"indicatorPosition", Kind::text},      {"indicatorSize", Kind::text},
    {"microphoneUID", Kind::text},          {"microphoneName", Kind::text},
    {"writeIn", Kind::text},                {"customStylePrompt", Kind::text},
};

// A text a switch's reader turns into on or off: yes, no, true, false or a number.
bool flagText(const std::string& value) {
  const std::string text = platform::lowercased(platform::trimWhitespaceAndNewlines(value));
  if (text == "yes" || text == "no" || text == "true" || text == "false") return true;
  char* end = nullptr;
  // The end pointer merely has to move, so a leading number is enough: "1", "-3" and "12abc" pass,
  // while "on" and an empty text leave it at the start and fail.
  std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && end != text.c_str();
}

bool usable(const platform::Json& value, Kind kind) {
  if (value.is_boolean() || value.is_number()) return true;
  if (!value.is_string()) return false;
  // For a text setting any string will do, even an empty one; only a switch has its wording
  // examined.
  return kind == Kind::text || flagText(value.get<std::string>());
}

}  // namespace

std::vector<std::string> PreferenceKinds::unusable(const platform::Preferences& preferences) {
  std::vector<std::string> keys;
  for (const auto& [key, kind] : kKinds) {
    // A key with no stored value is not reported. The result follows the table's order.
    const auto value = preferences.object(key);
    if (value && !usable(*value, kind)) keys.emplace_back(key);
  }
  return keys;
}

}  // namespace tavrin
