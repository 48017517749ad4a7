// VocabularyEditor: what the Vocabulary page's input row and Remove links do
// with the user's words, apart from the page's views. Adding trims both
// texts, lets a lone word stand for itself, replaces a rule whose source
// differs only in letter case and puts the new rule first; the first saved
// word turns the vocabulary switch on. Failed saves give the note line the
// page shows; the saves log only counts. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "platform/preferences.h"
#include "text/vocabulary_store.h"

namespace tavrin {

class VocabularyEditor {
 public:
  static constexpr const char* emptyNote =
      "Add names and words Tavrin gets wrong. A word alone keeps that spelling. With a second word, the first is "
      "swapped for it.";
  static constexpr const char* switchedOffNote = "Vocabulary is switched off in Text.";
  static constexpr const char* limitNote = "That's the limit of 200 words.";
  static constexpr const char* tooLongNote = "Couldn't save that word. Keep it under 128 characters.";

  enum class Added { saved, emptyWord, failed };
  struct AddOutcome {
    Added result = Added::emptyWord;
    std::optional<std::string> note;  // the page's note after a failed save
    bool operator==(const AddOutcome&) const = default;
  };

  VocabularyEditor(VocabularyStore& store, platform::Preferences preferences, DiagnosticsLog& log);

  std::vector<LiteralReplacement> rules() const { return store_.rules(); }
  bool textRulesEnabled() const;
  // The note under "Your words" for the stored rules and the switch.
  std::string note() const;
  static std::string note(const std::vector<LiteralReplacement>& rules, bool textRulesEnabled);

  AddOutcome add(std::string_view heard, std::string_view write);
  // Drops every rule with exactly this source; false when the save failed.
  bool remove(std::string_view source);

 private:

  VocabularyStore& store_;
  platform::Preferences preferences_;
  DiagnosticsLog& log_;
};

}  // namespace tavrin
