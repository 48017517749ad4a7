/*
 * Builds the Vocabulary page and turns its clicks into edits of the stored words. build() keeps
 * the dispatcher and action target, registers the page's actions by name and then makes the groups
 * from top to bottom. A word change passes the mayChange() gate, goes to the editor, and on
 * success rebuildVocabulary() empties the list and refills it from the editor's rules, so the rows
 * hold no state of their own. A Remove link carries its word as the view identifier, which is how
 * a click finds its rule. Until build() has run there are no views, so the methods that use them
 * check first.
 */
#include "settings/settings_vocabulary_page.h"

#include "platform/ui/window.h"
#include "settings/format_chips.h"
#include "settings/settings_rows.h"
#include "text/text_rule_settings.h"
#include "ui_kit/buttons.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

constexpr platform::EdgeInsets kClearCardInsets{11, 16, 11, 16};

// Starts empty and is filled later. The low horizontal resistance lets a long note give way
// instead of pushing its group wider.
std::shared_ptr<platform::TextField> noteLabel() {
  auto label = VantleUI::label("", 12, platform::FontWeight::regular, SettingsTheme::secondary(), true);
  label->setContentCompressionResistancePriority(250, platform::Orientation::horizontal);
  return label;
}

// Leading alignment does not stretch the rows, so each one gets its width from addAtGroupWidth.
std::shared_ptr<platform::StackView> rowList() {
  auto list = VantleUI::vstack({}, 0);
  list->setAlignment(platform::StackAlignment::leading);
  return list;
}

// The raw pointer is taken before the move empties `view`, and it relies on the group keeping the
// view alive. The view joins the group first, because a width constraint between two views needs
// them in one hierarchy.
void addAtGroupWidth(std::shared_ptr<platform::View> view, platform::StackView& group) {
  auto* raw = view.get();
  group.addArrangedSubview(std::move(view));
  raw->widthAnchor().constraintEqualTo(group.widthAnchor())->setActive(true);
}

std::shared_ptr<platform::View> clearCard(std::shared_ptr<platform::View> content) {
  return VantleUI::card(std::move(content), platform::Color::clear(), platform::Color::clear(), kClearCardInsets);
}

std::shared_ptr<VantleButton> compactButton(const char* label, platform::ActionTarget* target, const char* action) {
  auto button = std::make_shared<VantleButton>(label, false, target, action);
  button->setCompact(true);
  button->updateLook();
  return button;
}

}  // namespace

// The ids end up in setting keys: buildPacks turns "ai" into "pack-ai". Changing an id therefore
// changes the key its switch uses, while a title is only display text.
const std::vector<std::pair<std::string, std::string>>& SettingsVocabularyPage::wordPacks() {
  static const std::vector<std::pair<std::string, std::string>> packs = {
      {"ai", "AI tools"},          {"dev", "Developer"},        {"creative", "Creative apps"},
      {"work", "Work and social"}, {"india", "Indian brands"}, {"places", "Indian cities"},
  };
  return packs;
}

// Both arguments are kept as references, so they must outlive the page.
SettingsVocabularyPage::SettingsVocabularyPage(VocabularyEditor& editor, CorrectionsList& corrections)
    : editor_(editor), corrections_(corrections) {}

// Before the first build there is no dispatcher to ask, and the answer is yes.
bool SettingsVocabularyPage::mayChange() const { return !dispatcher_ || dispatcher_->canChangeSettings(); }

void SettingsVocabularyPage::sync() const {
  if (dispatcher_ && dispatcher_->context().sync) dispatcher_->context().sync();
}

// Both inputs send the same action as the Add word button, so submitting either field runs
// addVocabulary. Border, bezel, background and focus ring are off because buildWords puts the
// field inside an input box.
std::shared_ptr<platform::TextField> SettingsVocabularyPage::inputField(const char* placeholder,
                                                                       platform::ActionTarget* target) {
  auto field = platform::TextField::textFieldWithString("");
  field->setBordered(false);
  field->setBezeled(false);
  field->setDrawsBackground(false);
  field->focusRingType = platform::FocusRingType::none;
  field->setFont(platform::Font::system(13.5));
  field->setTextColor(SettingsTheme::text());
  field->setPlaceholderString(std::string(placeholder));
  field->accessibility().label = placeholder;
  field->setTarget(target);
  field->setAction("addVocabulary");
  // The two inputs share what the row has left: a long placeholder is cut, not laid over the arrow.
  field->setContentCompressionResistancePriority(250, platform::Orientation::horizontal);
  field->setContentHuggingPriority(1, platform::Orientation::horizontal);
  return field;
}

void SettingsVocabularyPage::build(SettingsPageContext& context) {
  // The context is only good for this call, but the dispatcher's address and the target are used
  // afterwards: by the gate, by sync() and by each wordRow made in a later refill.
  dispatcher_ = &context.dispatcher;
  target_ = context.target;
  context.addAction("addVocabulary", [this](platform::UIObject*) { addVocabulary(); });
  context.addAction("removeVocabulary", [this](platform::UIObject* sender) { removeVocabulary(sender); });
  context.addAction("addCorrectionByHand", [this](platform::UIObject*) { corrections_.addCorrectionByHand(); });
  context.addAction("removeCorrection", [this](platform::UIObject* sender) { corrections_.removeCorrection(sender); });
  auto page = context.builder.page(title);
  buildWords(context, *page);
  buildCorrections(context, *page);
  // The endpoint is read once per build, so the packs group appears or goes away only when the
  // page is built again.
  const auto& endpoint = context.dispatcher.context().reads.gemmaEndpoint;
  if (endpoint && endpoint()) buildPacks(context, *page);
}

void SettingsVocabularyPage::buildWords(SettingsPageContext& context, SettingsStackView& page) {
  heard_ = inputField(heardPlaceholder, context.target);
  write_ = inputField(writePlaceholder, context.target);
  auto arrow = VantleUI::label("→", 13, platform::FontWeight::regular, SettingsTheme::secondary());
  auto add = compactButton("Add word", context.target, "addVocabulary");
  auto heardBox = context.builder.inputBox(heard_);
  auto writeBox = context.builder.inputBox(write_);
  auto input = VantleUI::hstack({heardBox, arrow, writeBox, add}, 12);
  // Equal box widths split the free space evenly, while the button's priorities of 1000 below keep
  // it at its natural size.
  heardBox->widthAnchor().constraintEqualTo(writeBox->widthAnchor())->setActive(true);
  add->setContentCompressionResistancePriority(1000, platform::Orientation::horizontal);
  add->setContentHuggingPriority(1000, platform::Orientation::horizontal);

  note_ = noteLabel();
  list_ = rowList();
  auto group = context.builder.settingsGroup(std::string("Your words"), page, note_);
  addAtGroupWidth(clearCard(input), *group);
  addAtGroupWidth(list_, *group);
  // Needs note_ and list_ from this build, so it comes after both are set.
  rebuildVocabulary();
}

void SettingsVocabularyPage::buildCorrections(SettingsPageContext& context, SettingsStackView& page) {
  auto note = noteLabel();
  auto group = context.builder.settingsGroup(std::string("Learned corrections"), page, note);
  auto heading = VantleUI::label("Add a correction", 13.5, platform::FontWeight::regular, SettingsTheme::text(), true);
  auto line = VantleUI::label("Type what Tavrin writes and what you want instead.", 11.5,
                              platform::FontWeight::regular, SettingsTheme::secondary(), true);
  auto text = VantleUI::vstack({heading, line}, 3);
  auto add = context.builder.button("addCorrection", "Add…", "addCorrectionByHand");
  add->setContentCompressionResistancePriority(1000, platform::Orientation::horizontal);
  add->setContentHuggingPriority(1000, platform::Orientation::horizontal);
  addAtGroupWidth(clearCard(VantleUI::hstack({text, VantleUI::spacer(), add}, 16)), *group);
  auto list = rowList();
  addAtGroupWidth(list, *group);
  // The corrections list takes over the new note and rows here; the page keeps no pointer to them.
  // Attaching comes before the rebuild so that the rebuild has the current views to fill.
  corrections_.attach(note, list, context.target, &context.dispatcher);
  corrections_.rebuildCorrections();
}

void SettingsVocabularyPage::buildPacks(SettingsPageContext& context, SettingsStackView& page) {
  auto group = context.builder.settingsGroup(std::string("Built-in words"), page);
  context.builder.noteRow(packsNote, *group);
  for (const auto& [id, packTitle] : wordPacks()) SettingsRows::switchRow(context, "pack-" + id, packTitle, "", *group);
}

// A rule whose source equals its target is a plain word and shows one label. Otherwise the row
// reads source → target, with the source in the dimmer colour.
std::shared_ptr<platform::View> SettingsVocabularyPage::wordRow(const LiteralReplacement& rule) {
  auto link = std::make_shared<VantleLink>("Remove", target_, "removeVocabulary");
  link->setColor(SettingsTheme::secondary());
  link->setSize(12);
  // removeVocabulary passes this identifier to the editor, so it must stay the exact rule source.
  link->setIdentifier(rule.source);
  link->accessibility().label = "Remove " + rule.source;
  VantleUI::ViewList views;
  if (rule.source == rule.target) {
    views.push_back(VantleUI::label(rule.source, 13.5, platform::FontWeight::regular, SettingsTheme::text()));
  } else {
    views.push_back(VantleUI::label(rule.source, 13.5, platform::FontWeight::regular, SettingsTheme::secondary()));
    views.push_back(
        VantleUI::label("→", 13, platform::FontWeight::regular, SettingsTheme::secondary().withAlpha(0.6)));
    views.push_back(VantleUI::label(rule.target, 13.5, platform::FontWeight::regular, SettingsTheme::text()));
  }
  views.push_back(VantleUI::spacer());
  views.push_back(link);
  return SettingsPageBuilder::plainRow(VantleUI::hstack(views, 12), RowSeparator::hairline);
}

void SettingsVocabularyPage::rebuildVocabulary() {
  if (!list_) return;
  FormatChips::empty(*list_);
  // Read once, so the note and the rows describe the same set of rules.
  const auto rules = editor_.rules();
  note_->setStringValue(VocabularyEditor::note(rules, editor_.textRulesEnabled()));
  for (const auto& rule : rules) addAtGroupWidth(wordRow(rule), *list_);
}

void SettingsVocabularyPage::focusWordField() {
  if (auto* window = heard_ ? heard_->window() : nullptr) window->makeFirstResponder(heard_.get());
}

// An empty word only moves the cursor back. A failure keeps both inputs so the user can try again,
// and shows the editor's note, or clears the old one if there is none. Only a saved word clears
// the fields, refills the list and syncs the other settings views.
void SettingsVocabularyPage::addVocabulary() {
  if (!mayChange() || !heard_ || !write_) return;
  const auto outcome = editor_.add(heard_->stringValue(), write_->stringValue());
  switch (outcome.result) {
    case VocabularyEditor::Added::emptyWord:
      focusWordField();
      return;
    case VocabularyEditor::Added::failed:
      note_->setStringValue(outcome.note.value_or(""));
      return;
    case VocabularyEditor::Added::saved:
      heard_->setStringValue("");
      write_->setStringValue("");
      focusWordField();
      rebuildVocabulary();
      sync();
      return;
  }
}

// A sender that is null, not a view or without an identifier is ignored. The list is refilled only
// when the editor reports a removal.
void SettingsVocabularyPage::removeVocabulary(platform::UIObject* sender) {
  auto* view = dynamic_cast<platform::View*>(sender);
  if (!mayChange() || !view || view->identifier().empty()) return;
  if (editor_.remove(view->identifier())) rebuildVocabulary();
}

void SettingsVocabularyPage::showSwitchRefusal() {
  // The message lasts until the next refill or failed add writes the note again.
  if (note_) note_->setStringValue(kVocabularyEmptyNote);
  focusWordField();
}

}  // namespace tavrin
