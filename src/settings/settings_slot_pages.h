// SettingsSlotPages: the Modes, Vocabulary and Model pages with what they
// open (the add-format sheet, the corrections list), made together and linked
// to each other: a saved format refills the Modes page's chips, the Modes
// page's "Add my own format…" opens the sheet. The composition root makes
// one, hands `slots()` to the settings window and the remaining hooks to the
// models and text owners. It must outlive every settings window build, whose
// controls call back into it. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "settings/corrections_list.h"
#include "settings/model_language_list.h"
#include "settings/settings_model_page.h"
#include "settings/settings_modes_page.h"
#include "settings/settings_vocabulary_page.h"
#include "text/correction_outcomes.h"
#include "text/ui/add_format_dialog.h"
#include "text/user_format_saver.h"
#include "text/vocabulary_editor.h"

namespace tavrin {

class SettingsSlotPages {
 public:
  struct Hooks {
    std::function<std::filesystem::path()> correctionsURL;  // the run's corrections file
    SettingsModesPage::Hooks modes;        // `addFormat` is set here
    SettingsModelPage::Hooks model;
    ModelLanguageList::Hooks languages;
    UserFormatSaver::Hooks formats;        // `formatsChanged` is set here
    AddFormatDialog::Hooks addFormat;      // the gate and the settings window
  };

  SettingsSlotPages(VocabularyEditor& editor, CorrectionOutcomes& outcomes, DiagnosticsLog& log, Hooks hooks);
  SettingsSlotPages(const SettingsSlotPages&) = delete;
  SettingsSlotPages& operator=(const SettingsSlotPages&) = delete;

  SettingsPageSlots slots();

  SettingsModesPage& modes() { return *modes_; }
  SettingsVocabularyPage& vocabulary() { return *vocabulary_; }
  SettingsModelPage& model() { return *model_; }
  ModelLanguageList& languages() { return *languages_; }
  CorrectionsList& corrections() { return *corrections_; }
  UserFormatSaver& formats() { return *formats_; }
  AddFormatDialog& addFormatDialog() { return *addFormat_; }

 private:
  std::unique_ptr<CorrectionsList> corrections_;
  std::unique_ptr<SettingsVocabularyPage> vocabulary_;
  std::unique_ptr<ModelLanguageList> languages_;
  std::unique_ptr<SettingsModelPage> model_;
  std::unique_ptr<SettingsModesPage> modes_;
  std::unique_ptr<UserFormatSaver> formats_;
  std::unique_ptr<AddFormatDialog> addFormat_;
};

}  // namespace tavrin
