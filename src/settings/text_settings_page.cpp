/*
 * Builds the Text page in two groups, one for how dictated text is written and one for the local
 * history. The switches and buttons are tied to their settings and actions by string keys alone.
 * The punctuation switch has a status row under it, which this code creates empty and registers,
 * leaving its content to the syncPunctuationUI action.
 */
#include "settings/text_settings_page.h"

#include "platform/system_words.h"
#include "platform/ui/progress_indicator.h"
#include "settings/settings_rows.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

// Adds the row that reports on punctuation. It starts with an empty note and a hidden bar, and
// stays that way if no refresh action is set.
void punctuationStatusRow(SettingsPageContext& context, platform::StackView& group) {
  auto note = VantleUI::label("", 12, platform::FontWeight::regular, SettingsTheme::secondary(), true);
  note->setSelectable(true);
  auto bar = std::make_shared<platform::ProgressIndicator>();
  bar->controlSize = platform::ControlSize::small;
  bar->setMinValue(0);
  bar->setMaxValue(100);
  // The bar has a range of 0 to 100 but starts indeterminate, so it shows no particular amount
  // until someone switches it to a measured value.
  bar->setIndeterminate(true);
  bar->setHidden(true);
  bar->widthAnchor().constraintEqualToConstant(320)->setActive(true);
  auto stack = VantleUI::vstack({note, bar}, 8);
  VantleUI::fill({note}, *stack);
  auto row = context.builder.plainRow(stack, RowSeparator::hairline);
  auto* raw = row.get();
  group.addArrangedSubview(row);
  raw->widthAnchor().constraintEqualTo(group.widthAnchor())->setActive(true);
  context.registry.setLabel(SettingsLabel::punctuationNote, note);
  context.registry.setView("punctBar", bar);
  context.registry.setView("punctRow", row);
  // Must follow the three registrations above, because the refresh reaches the note, the bar and
  // the row through the registry. Called earlier, it would not find them for this page.
  if (context.dispatcher.context().actions.syncPunctuationUI) context.dispatcher.context().actions.syncPunctuationUI();
}

}  // namespace

void TextSettingsPage::build(SettingsPageContext& context) {
  auto page = context.builder.page(title);
  auto writing = context.builder.settingsGroup(std::string("Writing"), *page);
  SettingsRows::switchRow(context, "punctuation", "Add punctuation", "hello how are you → Hello, how are you?",
                          *writing);
  // Added straight after the punctuation switch, since rows appear in the order they are added and
  // the status belongs to that switch.
  punctuationStatusRow(context, *writing);
  SettingsRows::switchRow(context, "textRules", "Use my vocabulary",
                          "Fix names and words after you speak. Edit the list in Vocabulary.", *writing);
  SettingsRows::switchRow(context, "numbersAsDigits", "Write numbers as digits",
                          "two thousand five hundred becomes 2500. Works for English and Tamil for now.", *writing);
  SettingsRows::switchRow(context, "removeFillers", "Remove um and ah",
                          "Drops hesitation sounds. Real words are never removed.", *writing);
  SettingsRows::switchRow(context, "spokenSymbolsEverywhere", "Spoken symbols in every app", spokenSymbolsDetail,
                          *writing);
  auto history = context.builder.settingsGroup(std::string("History"), *page);
  SettingsRows::switchRow(context, "history", "Keep history",
                          platform::SystemWords::say("Saves your last 50 dictations for 7 days, on this Mac only."), *history);
  // The history buttons pass their actions by name, and this page adds no handler for them. The
  // names showLocalHistory, showCorrectLast and clearLocalHistory must therefore stay equal to
  // those the action target knows.
  SettingsRows::buttonRow(context, "showHistory", "Open…", "showLocalHistory", "History",
                          "See or copy what you dictated.", *history);
  SettingsRows::buttonRow(context, "correctLast", "Correct…", "showCorrectLast", "Correct last",
                          "Fix words Tavrin got wrong. It will remember them.", *history);
  // The row only names the action; nothing is deleted or confirmed in this code.
  SettingsRows::buttonRow(context, "clearHistory", "Clear…", "clearLocalHistory", "Clear history",
                          "Deletes the saved history.", *history);
}

}  // namespace tavrin
