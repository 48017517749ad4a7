// SettingsPagesWiring: the Modes, Vocabulary and Model pages of the settings
// window as the composition root builds them, with what stands behind them:
// the user's words (`VocabularyEditor`, in memory in preview runs so a preview
// never reads or writes the user's file), the learned corrections
// (`CorrectionOutcomes`, on the run's corrections file) and the models'
// settings port. It also carries out the settings actions that land on these
// pages: the vocabulary switch with its refusal, spoken symbols, the write-in
// language and the word packs, and the Model page's refresh step (switch
// row, AI note and bar, the language list and its note).
// Built before the settings window and torn down after it, because the
// window's controls call into the pages. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "models/dictation_models.h"
#include "settings/settings_slot_pages.h"
#include "text/correction_outcomes.h"
#include "text/vocabulary_editor.h"
#include "text/vocabulary_store.h"

namespace tavrin {

class AppAssembly;
class Dictation;
class SettingsWindow;

class SettingsPagesWiring {
 public:
  SettingsPagesWiring(Dictation& controller, AppAssembly& assembly);
  ~SettingsPagesWiring();
  SettingsPagesWiring(const SettingsPagesWiring&) = delete;
  SettingsPagesWiring& operator=(const SettingsPagesWiring&) = delete;

  // The three pages' builders for the settings window.
  SettingsPageSlots slots() { return pages_->slots(); }
  // The window's refresh steps for the Model page; once, after the window exists.
  void attach(SettingsWindow& window);

  SettingsSlotPages& pages() { return *pages_; }
  VocabularyStore& vocabularyStore() { return *store_; }
  VocabularyEditor& vocabulary() { return *editor_; }
  CorrectionOutcomes& corrections() { return *outcomes_; }

  // The "textRules" switch: turning it on needs a word; a refusal shows the
  // Vocabulary page with its note and the cursor in the word field.
  void toggleTextRules();
  void toggleSpokenSymbolsEverywhere();
  // The Model page's switch row, AI note and bar, and the Lite language list.
  void syncModelPage();

 private:
  SettingsSlotPages::Hooks pageHooks();
  bool mayChange() const;

  Dictation& controller_;
  AppAssembly& assembly_;
  DictationModels::SettingsPort port_;
  SettingsWindow* window_ = nullptr;
  std::vector<LiteralReplacement> previewVocabulary_;
  std::unique_ptr<VocabularyStore> store_;
  std::unique_ptr<VocabularyEditor> editor_;
  std::unique_ptr<CorrectionOutcomes> outcomes_;
  std::unique_ptr<SettingsSlotPages> pages_;
  // The language list last filled, and the downloads and installed packs it shows.
  const platform::StackView* languageList_ = nullptr;
  std::string languageState_;
};

}  // namespace tavrin
