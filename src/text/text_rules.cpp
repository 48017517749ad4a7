/*
 * Fills the text-rule fields of a request before it goes out and reads the rule counts from the
 * result that comes back. Whether the target is a code app is decided once per request and drives
 * two of the fields. On the way back, the counts are logged first, and only a positive corrections
 * count leads to the corrections file, where uses are recorded. Both directions open their own
 * CorrectionStore on the given path and swallow its exceptions, so a bad file doesn't stop a
 * dictation.
 */
#include "text/text_rules.h"

#include <cmath>
#include <exception>
#include <limits>
#include <vector>

#include "text/correction_store.h"

namespace tavrin {

namespace {

using platform::Json;

constexpr std::string_view kJetBrainsPrefix = "com.jetbrains.";

// Brings a JSON number of any kind into the signed 64-bit range by clamping instead of wrapping:
// 2.9 becomes 2, -2.9 becomes -2, and an unsigned value above the signed maximum becomes that
// maximum.
std::int64_t countMember(const Json& rules, std::string_view key) {
  const Json* value = platform::jsonMember(rules, key);
  if (value == nullptr || !value->is_number()) return 0;
  if (value->is_number_unsigned()) {
    const auto raw = value->get<std::uint64_t>();
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return raw > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(raw);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  const double raw = std::trunc(value->get<double>());
  // NaN and infinity survive trunc, and casting them to an integer is undefined.
  if (!std::isfinite(raw)) return 0;
  // As a double this literal rounds up to 2^63, one more than the largest int64, so the comparison
  // has to include equality before the cast.
  if (raw >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (raw <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(raw);
}

std::int64_t notNegative(std::int64_t value) { return value < 0 ? 0 : value; }

}  // namespace

const std::set<std::string>& codeAppBundleIDs() {
  static const std::set<std::string> ids{
      "com.microsoft.VSCode",      "com.microsoft.VSCodeInsiders", "com.vscodium",
      "com.todesktop.230313mzl4w4u92", "com.exafunction.windsurf", "dev.zed.Zed",
      "com.sublimetext.4",         "com.sublimetext.3",          "com.panic.Nova",
      "com.barebones.bbedit",      "com.apple.dt.Xcode",         "com.apple.Terminal",
      "com.googlecode.iterm2",     "dev.warp.Warp-Stable",       "com.mitchellh.ghostty",
      "org.alacritty",             "net.kovidgoyal.kitty",       "com.openai.codex",
      "com.google.android.studio",
  };
  return ids;
}

bool isCodeApp(const std::optional<std::string>& bundleID) {
  if (!bundleID || bundleID->empty()) return false;
  if (codeAppBundleIDs().count(*bundleID) > 0) return true;
  return bundleID->starts_with(kJetBrainsPrefix);
}

void addTextRuleFields(Json& request, const TextRuleSwitches& switches, const TextRuleRequest& take) {
  // Calibration and test takes leave the request untouched, corrections included.
  if (take.calibrationActive || take.testing) return;
  const bool codeApp = isCodeApp(take.targetBundleID);
  if (switches.numbersAsDigits) request["numbers"] = true;
  if (switches.removeFillers) request["fillers"] = true;
  if (codeApp || switches.spokenSymbolsEverywhere) request["symbols"] = true;
  if (codeApp) request["code_app"] = true;
  try {
    std::vector<Json> entries = CorrectionStore(take.correctionsURL).requestEntries();
    if (!entries.empty()) request["corrections"] = Json(std::move(entries));
  } catch (const std::exception&) {
    // An unreadable corrections file gives no field; the request goes on.
  }
}

std::optional<TextRuleCounts> textRuleCounts(const Json& result) {
  const Json* rules = platform::jsonObject(result, "rules");
  if (rules == nullptr) return std::nullopt;
  TextRuleCounts counts;
  counts.numbers = countMember(*rules, "numbers");
  counts.fillers = countMember(*rules, "fillers");
  counts.corrections = countMember(*rules, "corrections");
  // The key's presence is tested apart from its value: a "symbols" that isn't a number gives 0,
  // while a missing one stays empty and is left out of the log.
  if (platform::jsonMember(*rules, "symbols") != nullptr) counts.symbols = countMember(*rules, "symbols");
  return counts;
}

bool noteTextRules(const Json& result, const std::filesystem::path& correctionsURL, DiagnosticsLog& log,
                   double now) {
  const auto counts = textRuleCounts(result);
  if (!counts) return false;
  // Negative counts are raised to 0 for the log only; the corrections test below sees the count as
  // received.
  DiagnosticFields fields{{"numbers", DiagnosticValue::i(notNegative(counts->numbers))},
                          {"fillers", DiagnosticValue::i(notNegative(counts->fillers))},
                          {"corrections", DiagnosticValue::i(notNegative(counts->corrections))}};
  if (counts->symbols) fields.emplace_back("symbols", DiagnosticValue::i(notNegative(*counts->symbols)));
  log.log(DiagnosticLevel::info, "rules", "applied", fields);

  const auto raw = platform::jsonString(result, "raw_text");
  // Uses are looked up in the raw text, so without it nothing can be counted even when corrections
  // fired.
  if (counts->corrections <= 0 || !raw) return false;
  try {
    CorrectionStore store(correctionsURL, &log);
    return store.recordUse(store.entries(*raw), now) > 0;
  } catch (const std::exception&) {
    return false;  // counting uses is best effort
  }
}

}  // namespace tavrin
