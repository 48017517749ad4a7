// VocabularyStore: the user's exact-replacement document on disk,
// "Text Preferences/replacements.json" in the data folder, a private file
// rewritten whole on every save. Display reads hide every problem behind an
// empty list; the result road reads strictly and skips the replacements with a
// warning on any problem. A document that cannot be read is moved aside before
// a save replaces it. In preview runs the rules live in memory instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "text/replacement_document.h"

namespace tavrin {

inline constexpr const char* kReplacementRelativePath = "Text Preferences/replacements.json";

std::filesystem::path replacementURL(const std::filesystem::path& dataFolder);

struct ReplacementOutcome {
  std::string text;                    // the replaced text, or the text unchanged
  std::optional<std::string> warning;  // "text_rules_warning" when the rules were skipped
};

class VocabularyStore {
 public:
  static constexpr std::size_t maxNameCharacters = 80;
  static constexpr std::size_t maxNames = 200;
  static constexpr const char* emptyMessage = "Add at least one replacement first";

  // `previewRules`, when given, stands in for the file (preview runs).
  VocabularyStore(std::filesystem::path file, DiagnosticsLog& log,
                  std::vector<LiteralReplacement>* previewRules = nullptr);

  const std::filesystem::path& file() const { return file_; }

  // The rules in file order; empty on any problem. Not validated.
  std::vector<LiteralReplacement> rules() const;
  // Validates and stores the rules; logs the change or the failure.
  bool save(const std::vector<LiteralReplacement>& rules);
  // The document read strictly: no link, at most 1 MiB, readable, decodable.
  ReplacementDocument load() const;
  // Why the vocabulary switch may not turn on now; nothing when it may.
  std::optional<std::string> turnOnRefusal() const;
  // Targets for the language model: at most 80 characters, first of each
  // lower-cased form, at most 200; empty when the switch is off.
  std::vector<std::string> names(bool textRulesEnabled) const;
  // The result road: the rules applied, or the text unchanged with a warning
  // (and a system note) on any problem.
  ReplacementOutcome applyToResult(std::string_view text) const;

 private:
  // A document the result road could not use is logged once and moved aside.
  void setAsideBroken() const;

  std::filesystem::path file_;
  DiagnosticsLog& log_;
  std::vector<LiteralReplacement>* previewRules_;
};

}  // namespace tavrin
