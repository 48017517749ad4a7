/*
 * Reads and flips the stored text-rule switches straight in the preferences, so the value returned
 * and logged is the one read back after the write. toggle itself checks nothing; toggleTextRules
 * puts a vocabulary check in front of it.
 */
#include "text/text_rule_settings.h"

namespace tavrin {

TextRuleSettings::TextRuleSettings(platform::Preferences preferences, DiagnosticsLog& log)
    : preferences_(std::move(preferences)), log_(log) {}

TextRuleSwitches TextRuleSettings::switches() const {
  return TextRuleSwitches{numbersAsDigitsEnabled(), removeFillersEnabled(), spokenSymbolsEverywhere()};
}

bool TextRuleSettings::toggle(std::string_view key) {
  preferences_.set(key, !read(key));
  const bool value = read(key);
  log_.log(DiagnosticLevel::info, "settings", "change",
           {{"key", DiagnosticValue::s(std::string(key))}, {"value", DiagnosticValue::b(value)}});
  return value;
}

TextRuleSettings::Toggled TextRuleSettings::toggleTextRules(const VocabularyStore& vocabulary, bool previewOnly) {
  // Rules that are already on skip the vocabulary check, so an empty list can't keep them from
  // being turned off.
  if (textRulesEnabled() || previewOnly) return Toggled{toggle(textRulesKey), std::nullopt};
  if (auto refusal = vocabulary.turnOnRefusal()) {
    log_.log(DiagnosticLevel::info, "settings", "vocabulary-empty", {{"error", DiagnosticValue::s(*refusal)}});
    return Toggled{false, std::move(refusal)};
  }
  return Toggled{toggle(textRulesKey), std::nullopt};
}

}  // namespace tavrin
