// ReplacementHistoryChecks: the mac-features self-test's sections on the
// user's exact replacements, the local history in memory and the history
// written and read back as a private file. Fifteen checks. The history
// document is kept between the in-memory steps and the file step, which
// leaves "history.json" in the test folder for the private-file checks.
// Steps that must succeed throw; checks that expect a throw catch it.
// One thread, one run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "selftest/feature_check_table.h"
#include "text/local_history.h"

namespace tavrin {

class ReplacementHistoryChecks {
 public:
  // "now" of the history steps: 2027-01-15 08:00:00 UTC.
  static constexpr double baseTime = 1'800'000'000;
  // A Tamil name of two consonant–vowel-sign syllables (12 UTF-8 bytes).
  static constexpr std::string_view tamilName = "\u0BAE\u0BC0\u0BA9\u0BBE";
  static constexpr const char* historyFileName = "history.json";

  explicit ReplacementHistoryChecks(FeatureCheckTable& table) : table_(table) {}

  // The five rules of the fixture, one "source<Tab>target" per line.
  static std::string ruleFixture();

  // Ten checks on the rules parsed from `ruleText` (its parse must succeed).
  void replacementRules(std::string_view ruleText);
  // Four checks on the history document in memory.
  void historyInMemory();
  // Writes the history document to `folder` / "history.json" and reads it back.
  void historyFile(const std::filesystem::path& folder);

 private:
  void literalLimits();

  FeatureCheckTable& table_;
  LocalHistoryDocument history_;
};

}  // namespace tavrin
