/*
 * Builds the slot pages and their helpers in order of dependency, joins them through callbacks,
 * and offers the pages as build functions.
 */
#include "settings/settings_slot_pages.h"

namespace tavrin {

SettingsSlotPages::SettingsSlotPages(VocabularyEditor& editor, CorrectionOutcomes& outcomes, DiagnosticsLog& log,
                                     Hooks hooks) {
  corrections_ = std::make_unique<CorrectionsList>(outcomes, log, hooks.correctionsURL);
  vocabulary_ = std::make_unique<SettingsVocabularyPage>(editor, *corrections_);
  languages_ = std::make_unique<ModelLanguageList>(std::move(hooks.languages));
  model_ = std::make_unique<SettingsModelPage>(std::move(hooks.model), *languages_);

  // `modes_` does not exist yet at this point. The callback reads it when called, so it must not
  // run before the constructor has finished. Both callbacks set here replace what the caller
  // supplied, and must be set before their hooks are moved away.
  hooks.formats.formatsChanged = [this] { modes_->rebuildUserFormats(); };
  formats_ = std::make_unique<UserFormatSaver>(log, std::move(hooks.formats));
  addFormat_ = std::make_unique<AddFormatDialog>(*formats_, std::move(hooks.addFormat));
  hooks.modes.addFormat = [this] { addFormat_->addFormat(); };
  modes_ = std::make_unique<SettingsModesPage>(std::move(hooks.modes));
}

SettingsPageSlots SettingsSlotPages::slots() {
  SettingsPageSlots slots;
  slots.modes = [this](SettingsPageContext& context) { modes_->build(context); };
  slots.vocabulary = [this](SettingsPageContext& context) { vocabulary_->build(context); };
  slots.model = [this](SettingsPageContext& context) { model_->build(context); };
  return slots;
}

}  // namespace tavrin
