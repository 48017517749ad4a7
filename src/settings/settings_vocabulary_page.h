// SettingsVocabularyPage: the Vocabulary page: "Your words" (an input row
// that adds a word, optionally with what to write instead, and the list of
// stored words with Remove links), "Learned corrections" (CorrectionsList)
// and, while the on-device language model is configured, the "Built-in
// words" packs. The word rules are VocabularyEditor's; this class keeps the
// current build's views, refills them and carries out the page's actions,
// each behind the settings change gate. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"
#include "settings/corrections_list.h"
#include "settings/settings_page_context.h"
#include "text/vocabulary_editor.h"
#include "ui_kit/settings_box.h"

namespace tavrin {

class SettingsVocabularyPage {
 public:
  static constexpr const char* title = "Vocabulary";
  static constexpr const char* heardPlaceholder = "Word, or what Tavrin writes";
  static constexpr const char* writePlaceholder = "Write this instead (optional)";
  static constexpr const char* packsNote =
      "Well-known names Tavrin already knows. Only the ones that sound like what you said are used.";

  // The built-in word packs: (pack id, title), in page order.
  static const std::vector<std::pair<std::string, std::string>>& wordPacks();

  SettingsVocabularyPage(VocabularyEditor& editor, CorrectionsList& corrections);

  void build(SettingsPageContext& context);
  void rebuildVocabulary();
  void addVocabulary();
  void removeVocabulary(platform::UIObject* sender);
  // The vocabulary switch was refused for an empty list: say why and put the cursor in the word field.
  void showSwitchRefusal();

  platform::TextField* heardField() const { return heard_.get(); }
  platform::TextField* writeField() const { return write_.get(); }
  platform::TextField* note() const { return note_.get(); }
  platform::StackView* list() const { return list_.get(); }

 private:
  std::shared_ptr<platform::TextField> inputField(const char* placeholder, platform::ActionTarget* target);
  std::shared_ptr<platform::View> wordRow(const LiteralReplacement& rule);
  void buildWords(SettingsPageContext& context, SettingsStackView& page);
  void buildCorrections(SettingsPageContext& context, SettingsStackView& page);
  void buildPacks(SettingsPageContext& context, SettingsStackView& page);
  bool mayChange() const;
  void focusWordField();
  void sync() const;

  VocabularyEditor& editor_;
  CorrectionsList& corrections_;
  const SettingsDispatcher* dispatcher_ = nullptr;
  platform::ActionTarget* target_ = nullptr;
  std::shared_ptr<platform::TextField> heard_;
  std::shared_ptr<platform::TextField> write_;
  std::shared_ptr<platform::TextField> note_;
  std::shared_ptr<platform::StackView> list_;
};

}  // namespace tavrin
