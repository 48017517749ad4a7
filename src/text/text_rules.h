// The text-rule fields of an engine request and the rule counts of its result.
// Three switches ask the engine for numbers as digits, filler removal and spoken
// symbols; a code editor or terminal as the target always gets spoken symbols.
// The learned corrections ride along with every request. A field that would be
// false is left out. Nothing is cached: each request reads the switches and the
// corrections file anew. The controller supplies its state in `TextRuleRequest`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/diagnostics_log.h"
#include "platform/json.h"

namespace tavrin {

struct TextRuleSwitches {
  bool numbersAsDigits = false;
  bool removeFillers = false;
  bool spokenSymbolsEverywhere = false;
};

// What the controller knows about the take when it builds a request.
struct TextRuleRequest {
  bool calibrationActive = false;
  bool testing = false;
  // `targetBundleOverride` when set, else the target application's bundle id.
  std::optional<std::string> targetBundleID;
  std::filesystem::path correctionsURL;
};

// The 19 code editors and terminals, compared exactly.
const std::set<std::string>& codeAppBundleIDs();
// In the set, or starting with "com.jetbrains."; an absent or empty id is not.
bool isCodeApp(const std::optional<std::string>& bundleID);

// Adds "numbers", "fillers", "symbols", "code_app" and "corrections" as they apply.
void addTextRuleFields(platform::Json& request, const TextRuleSwitches& switches, const TextRuleRequest& take);

// The engine's "rules" counts; a missing or non-number count is 0, fractions truncated.
struct TextRuleCounts {
  std::int64_t numbers = 0;
  std::int64_t fillers = 0;
  std::int64_t corrections = 0;
  std::optional<std::int64_t> symbols;  // only when the key is there
};
std::optional<TextRuleCounts> textRuleCounts(const platform::Json& result);

// Logs "rules" "applied" and, when corrections fired, counts a use of each stored
// pair found in "raw_text". True when an entry was counted (the caller then
// refills the learned-corrections list). Never fails.
bool noteTextRules(const platform::Json& result, const std::filesystem::path& correctionsURL,
                   DiagnosticsLog& log, double now);

}  // namespace tavrin
