// TextRuleSettings: the text-rule switches in the preferences, for the
// controller. Every switch reads absent as off, so a fresh installation applies
// no text rule; nothing is cached, a change applies to the next request. The
// controller keeps the parts that belong to it: whether settings may change now,
// refreshing the settings window, and showing the Vocabulary page on a refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/diagnostics_log.h"
#include "platform/preferences.h"
#include "text/text_rules.h"
#include "text/vocabulary_store.h"

namespace tavrin {

inline constexpr const char* kVocabularyEmptyNote =
    "Add a word here first. Vocabulary switches on by itself when the list has a word.";

class TextRuleSettings {
 public:
  static constexpr const char* textRulesKey = "textRulesEnabled";
  static constexpr const char* numbersAsDigitsKey = "numbersAsDigits";
  static constexpr const char* removeFillersKey = "removeFillers";
  static constexpr const char* spokenSymbolsKey = "spokenSymbolsEverywhere";
  static constexpr const char* historyKey = "historyEnabled";
  static constexpr const char* tidyWordsKey = "tidyWords";

  TextRuleSettings(platform::Preferences preferences, DiagnosticsLog& log);

  bool textRulesEnabled() const { return read(textRulesKey); }
  bool numbersAsDigitsEnabled() const { return read(numbersAsDigitsKey); }
  bool removeFillersEnabled() const { return read(removeFillersKey); }
  bool spokenSymbolsEverywhere() const { return read(spokenSymbolsKey); }
  bool historyEnabled() const { return read(historyKey); }
  bool tidyWordsEnabled() const { return read(tidyWordsKey); }
  TextRuleSwitches switches() const;

  // Writes the negation, reads it back and logs "settings" "change"; the value read back.
  bool toggle(std::string_view key);

  struct Toggled {
    bool value = false;                 // the switch afterwards
    std::optional<std::string> refusal; // why it stayed off
  };
  // Turning on outside preview needs a readable, valid document with a rule; a
  // refusal is logged as "settings" "vocabulary-empty". Turning off always works.
  Toggled toggleTextRules(const VocabularyStore& vocabulary, bool previewOnly);

 private:
  bool read(std::string_view key) const { return preferences_.boolOr(key, false); }

  platform::Preferences preferences_;
  DiagnosticsLog& log_;
};

}  // namespace tavrin
