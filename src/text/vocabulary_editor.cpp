/*
 * Applies the user's word edits by reading the whole rule list from the store, changing the copy
 * and saving it back. No list is kept here, so each call starts from what is stored, and a failed
 * save leaves nothing to undo.
 */
#include "text/vocabulary_editor.h"

#include <algorithm>

#include "platform/unicode.h"
#include "text/text_rule_settings.h"

namespace tavrin {

VocabularyEditor::VocabularyEditor(VocabularyStore& store, platform::Preferences preferences, DiagnosticsLog& log)
    : store_(store), preferences_(std::move(preferences)), log_(log) {}

bool VocabularyEditor::textRulesEnabled() const {
  return preferences_.boolOr(TextRuleSettings::textRulesKey, false);
}

std::string VocabularyEditor::note(const std::vector<LiteralReplacement>& rules, bool textRulesEnabled) {
  // An empty list wins over the switch: with no rules the hint on adding words shows even while
  // the vocabulary is off.
  if (rules.empty()) return emptyNote;
  return textRulesEnabled ? "" : switchedOffNote;
}

std::string VocabularyEditor::note() const { return note(store_.rules(), textRulesEnabled()); }

VocabularyEditor::AddOutcome VocabularyEditor::add(std::string_view heard, std::string_view write) {
  const std::string source = platform::trimWhitespaceAndNewlines(heard);
  std::string target = platform::trimWhitespaceAndNewlines(write);
  if (source.empty()) return {Added::emptyWord, std::nullopt};
  if (target.empty()) target = source;

  const std::string key = platform::lowercased(source);
  auto rules = store_.rules();
  // Compares lowercased forms, so adding "GitHub" drops a stored "github" first. This runs before
  // the insert, which would otherwise be erased as well.
  std::erase_if(rules, [&](const LiteralReplacement& rule) { return platform::lowercased(rule.source) == key; });
  rules.insert(rules.begin(), LiteralReplacement{source, target});
  if (!store_.save(rules)) {
    // save() reports only true or false, so the size of the attempted list tells whether the rule
    // limit was passed.
    return {Added::failed, rules.size() > ReplacementDocument::maxRules ? limitNote : tooLongNote};
  }
  // Reached only after a successful save, so a rejected word never flips the switch. Any saved
  // word turns it on if it is off, not just the first one.
  if (!textRulesEnabled()) {
    preferences_.set(TextRuleSettings::textRulesKey, true);
    log_.log(DiagnosticLevel::info, "settings", "change",
             {{"key", DiagnosticValue::s(TextRuleSettings::textRulesKey)}, {"value", DiagnosticValue::b(true)}});
  }
  return {Added::saved, std::nullopt};
}

bool VocabularyEditor::remove(std::string_view source) {
  auto rules = store_.rules();
  // The match is exact, unlike in add(). If nothing matches, the unchanged list is still saved and
  // that result returned.
  std::erase_if(rules, [&](const LiteralReplacement& rule) { return rule.source == source; });
  return store_.save(rules);
}

}  // namespace tavrin
