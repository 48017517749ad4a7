/*
 * Builds the Modes page and handles its clicks. build() keeps pointers to the registry and
 * dispatcher it was given, and the handlers and rebuildUserFormats() use them later, so both
 * objects must stay alive until the next build replaces them. A mode click goes to the setStyle
 * hook and then to the dispatcher's sync. The user's own formats can be refilled without
 * rebuilding the page, because their column is looked up in the registry.
 */
#include "settings/settings_modes_page.h"

#include "foundation/diagnostics_log.h"
#include "settings/settings_rows.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

// The same insets as the builder's plain rows, so the segment and hint line up with the rows below
// them.
constexpr platform::EdgeInsets kClearCardInsets{11, 16, 11, 16};

// A row on a transparent card, as wide as the group, without a hairline.
void addClearRow(std::shared_ptr<platform::View> content, platform::StackView& group) {
  auto card = VantleUI::card(std::move(content), platform::Color::clear(), platform::Color::clear(), kClearCardInsets);
  // The raw pointer is taken before the move empties the shared pointer. The width constraint
  // follows the insertion because it needs the card and the group in one view tree.
  auto* raw = card.get();
  group.addArrangedSubview(std::move(card));
  raw->widthAnchor().constraintEqualTo(group.widthAnchor())->setActive(true);
}

std::shared_ptr<platform::StackView> chipColumn() {
  auto stack = VantleUI::vstack({}, FormatChips::kSpacing);
  stack->setAlignment(platform::StackAlignment::leading);
  return stack;
}

}  // namespace

SettingsModesPage::SettingsModesPage(Hooks hooks) : hooks_(std::move(hooks)) {}

FormatChips::Measurer SettingsModesPage::measurer() const {
  return hooks_.measure ? hooks_.measure : FormatChips::Measurer(FormatChips::measureLabel);
}

void SettingsModesPage::build(SettingsPageContext& context) {
  // Both pointers are set before the groups are built, since buildFormatsGroup() ends up in
  // rebuildUserFormats(), which does nothing without a registry.
  registry_ = &context.registry;
  dispatcher_ = &context.dispatcher;
  context.addAction("settingsModeChosen", [this](platform::UIObject* sender) { settingsModeChosen(sender); });
  context.addAction("openFormatsFolder", [this](platform::UIObject*) { openFormatsFolder(); });
  context.addAction("addFormat", [this](platform::UIObject*) {
    if (hooks_.addFormat) hooks_.addFormat();
  });
  auto page = context.builder.page(title);
  buildModeGroup(context, *page);
  buildFormatsGroup(context, *page);
}

void SettingsModesPage::buildModeGroup(SettingsPageContext& context, SettingsStackView& page) {
  auto group = context.builder.settingsGroup(std::string("Mode"), page);
  const auto& reads = context.dispatcher.context().reads;
  // Without a style read the segment starts on "default".
  const std::string style = reads.dictationStyle ? reads.dictationStyle() : "default";
  auto segment = makeModeSegment(style, context.dispatcher.canChangeSettings(), context.target, "settingsModeChosen");
  context.registry.setModeButtons(FormatChips::modeButtons(segment));
  addClearRow(segment, *group);

  auto hint = VantleUI::label("", 12, platform::FontWeight::regular, SettingsTheme::secondary(), true);
  hint->setSelectable(true);
  // The hint starts empty and is filled in through its registry label.
  context.registry.setLabel(SettingsLabel::modeHint, hint);
  addClearRow(hint, *group);

  SettingsRows::switchRow(context, "tidyWords", "Tidy my words", "Removes filler words like “um” and repeated words",
                          *group);
  SettingsRows::switchRow(context, "askAgain", "Ask again when a word is unclear",
                          "Prompt mode only: Tavrin waits a few seconds so you can say it again before typing.", *group);
}

void SettingsModesPage::buildFormatsGroup(SettingsPageContext& context, SettingsStackView& page) {
  auto& builder = context.builder;
  auto group = builder.settingsGroup(std::string("Prompt formats"), page);
  builder.noteRow(formatsNote, *group);

  auto builtIn = chipColumn();
  // The built-in chips are filled once per build; only the user's column below can be refilled.
  FormatChips::fillChips(hooks_.builtInFormatLabels ? hooks_.builtInFormatLabels() : std::vector<std::string>{},
                         *builtIn, FormatChips::kLineWidth, measurer());
  builder.addRow(builtIn, *group);

  auto host = chipColumn();
  // The host must be registered before rebuildUserFormats() runs, because that method finds it
  // only through the registry. The first fill and later refills thus share one path.
  context.registry.setFormatsHost(host);
  builder.addRow(host, *group);
  rebuildUserFormats();

  auto add = builder.button("addFormat", "Add my own format…", "addFormat");
  auto open = builder.button("openFormats", "Open folder", "openFormatsFolder");
  builder.addRow(VantleUI::hstack({add, open, VantleUI::spacer()}, 8), *group);
}

void SettingsModesPage::rebuildUserFormats() {
  auto* host = registry_ ? registry_->formatsHost() : nullptr;
  if (!host) return;
  // Clearing the column first lets this run any number of times without doubling the heading, note
  // or chips.
  FormatChips::empty(*host);
  host->addArrangedSubview(VantleUI::label(myFormats, 13.5, platform::FontWeight::regular, SettingsTheme::text()));
  const auto formats = hooks_.userFormats ? hooks_.userFormats() : std::vector<std::string>{};
  host->addArrangedSubview(VantleUI::label(formats.empty() ? noFormatsNote : someFormatsNote, 11.5,
                                           platform::FontWeight::regular, SettingsTheme::secondary(), true));
  // With no formats the block ends after the heading and the note, which then explains how a
  // format is started.
  if (formats.empty()) return;
  auto chips = chipColumn();
  FormatChips::fillChips(formats, *chips, FormatChips::kLineWidth, measurer());
  host->addArrangedSubview(chips);
}

void SettingsModesPage::settingsModeChosen(platform::UIObject* sender) {
  auto* view = dynamic_cast<platform::View*>(sender);
  // rfind with position 0 can match only at the start, so this is a prefix test. "mode-prompt"
  // passes and substr(5) leaves "prompt"; a sender with another identifier is ignored.
  if (!view || view->identifier().rfind("mode-", 0) != 0) return;
  const std::string mode = view->identifier().substr(5);
  if (hooks_.setStyle) hooks_.setStyle(mode);
  // Sync comes after the hook, so the controls are refreshed from the mode as it stands after the
  // change, including when the hook did not apply it.
  if (dispatcher_ && dispatcher_->context().sync) dispatcher_->context().sync();
}

void SettingsModesPage::openFormatsFolder() {
  if (!hooks_.ensureSkillsDirectory) return;
  // The folder is ensured and the action logged even in preview; preview skips only the opening.
  const auto folder = hooks_.ensureSkillsDirectory();
  if (dispatcher_ && dispatcher_->context().log) {
    dispatcher_->context().log->log(DiagnosticLevel::info, "settings", "open-formats-folder");
  }
  if (dispatcher_ && dispatcher_->context().previewOnly) return;
  if (hooks_.openFolder) hooks_.openFolder(folder);
}

}  // namespace tavrin
