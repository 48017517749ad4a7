/*
 * Builds the dictation shortcut row once, then reshapes it from a ShortcutRowShape. The build step
 * puts the views into the registry under fixed keys, and apply and arrange find them there again,
 * so the keys must match on both sides. Button presses go out through the actions; what the row
 * shows comes back through the shortcutRow read, on each run of the sync step. Apply settles texts
 * and visibility first, then arrange measures the controls and chooses the layout.
 */
#include "settings/shortcut_settings_row.h"

#include "settings/settings_rows.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

using platform::Orientation;

// Makes one recorder button and registers it as "shortcut." plus the key, the name under which
// apply later shows or hides it. The action is a name that the target resolves, so it must match
// one added in build.
std::shared_ptr<VantleButton> rowButton(SettingsPageContext& context, const char* key, const char* label,
                                        const char* action, bool primary) {
  auto button = std::make_shared<VantleButton>(label, primary, context.target, action);
  button->setBordered(false);
  button->setButtonType(platform::ButtonType::momentaryPushIn);
  button->layer().cornerRadius = 8;
  button->focusRingType = platform::FocusRingType::none;
  button->setCompact(true);
  button->updateLook();
  context.registry.setView(std::string("shortcut.") + key, button);
  return button;
}

std::shared_ptr<SettingsPopUp> choices(SettingsPageContext& context) {
  auto popup = std::make_shared<SettingsPopUp>(platform::Rect(), true);
  popup->setTarget(context.target);
  popup->setAction("chooseCommonShortcut");
  // This first item gets no value, so choosing it sends nothing on: the chooseCommonShortcut
  // handler ignores an item without one.
  popup->addItem("Common choices");
  for (const auto& [title, raw] : ShortcutRowModel::commonChoices()) {
    popup->addItem(title);
    // The raw value travels with the item, so the handler reads the shortcut from it and does not
    // depend on the visible title.
    SettingsDispatcher::setItemValue(*popup->lastItem(), raw);
  }
  popup->accessibility().label = "Common choices";
  context.registry.setView("shortcut.choices", popup);
  return popup;
}

platform::Color toneColor(ShortcutNoteTone tone) {
  switch (tone) {
    case ShortcutNoteTone::works: return SettingsTheme::success();
    case ShortcutNoteTone::problem: return SettingsTheme::error();
    // Plain breaks out to the return below, which also covers a tone outside the three named ones.
    case ShortcutNoteTone::plain: break;
  }
  return SettingsTheme::secondary();
}

}  // namespace

void ShortcutSettingsRow::build(SettingsPageContext& context, platform::StackView& group) {
  auto& b = context.builder;
  auto title = VantleUI::label("Dictation shortcut", 13.5, platform::FontWeight::regular, SettingsTheme::text(), true);
  auto explanation = VantleUI::label("Tap or press it once to start, again to stop and type.", 11.5,
                                     platform::FontWeight::regular, SettingsTheme::secondary(), true);
  auto left = VantleUI::vstack({title, explanation}, 3);
  const auto& reads = context.dispatcher.context().reads;
  // The caps are filled at once when the read is set; without it they start empty.
  auto caps = VantleUI::label(reads.shortcutRow ? reads.shortcutRow().caps : "", 13, platform::FontWeight::semibold,
                              SettingsTheme::text(), false);
  caps->accessibility().label = "Dictation shortcut";
  context.registry.setView("shortcut.caps", caps);
  auto right = VantleUI::hstack({b.inputBox(caps), rowButton(context, "record", "Record…", "startShortcutRecording", false),
                                 rowButton(context, "again", "Record again", "recordShortcutAgain", false),
                                 rowButton(context, "use", "Use this", "useRecordedShortcut", true),
                                 rowButton(context, "cancel", "Cancel", "cancelShortcutRecording", false),
                                 choices(context)},
                                8);
  right->setContentHuggingPriority(1000, Orientation::horizontal);
  // The highest priority on both hugging and compression keeps the controls from being stretched
  // or squeezed, so the texts take up the change in width.
  right->setContentCompressionResistancePriority(1000, Orientation::horizontal);
  right->setHuggingPriority(1000, Orientation::horizontal);
  // The controls keep their width, so the texts wrap at what is left of the
  // narrowest window's row beside them; `arrange` moves the controls under
  // them when the shown controls leave less.
  title->setPreferredMaxLayoutWidth(textWidth);
  explanation->setPreferredMaxLayoutWidth(textWidth);
  auto spacer = VantleUI::spacer();
  auto row = VantleUI::hstack({left, spacer, right}, rowGap);
  context.registry.setView("shortcut.title", title);
  context.registry.setView("shortcut.explanation", explanation);
  context.registry.setView("shortcut.spacer", spacer);
  context.registry.setView("shortcut.controls", right);
  context.registry.setView("shortcut.row", row);
  b.addRow(row, group);

  auto note = VantleUI::label("", 12, platform::FontWeight::regular, SettingsTheme::secondary(), true);
  // Selectable, so the user can copy the note's text.
  note->setSelectable(true);
  auto noteRow = b.plainRow(note, RowSeparator::hairline);
  auto* raw = noteRow.get();
  group.addArrangedSubview(noteRow);
  raw->widthAnchor().constraintEqualTo(group.widthAnchor())->setActive(true);
  context.registry.setView("shortcut.note", note);

  auto& actions = context.dispatcher.context().actions;
  // Each handler keeps its own copy of the hook and drops the sender. An unset hook makes the
  // button do nothing.
  auto forward = [](const std::function<void()>& hook) {
    return [hook](platform::UIObject*) {
      if (hook) hook();
    };
  };
  context.addAction("startShortcutRecording", forward(actions.startShortcutRecording));
  context.addAction("recordShortcutAgain", forward(actions.recordShortcutAgain));
  context.addAction("useRecordedShortcut", forward(actions.useRecordedShortcut));
  context.addAction("cancelShortcutRecording", forward(actions.cancelShortcutRecording));
  // This handler refers to the dispatcher's actions rather than copying them, so that context must
  // outlive it. A sender that is no pop-up, a missing selection or an item without a value ends in
  // no call.
  context.addAction("chooseCommonShortcut", [&actions](platform::UIObject* sender) {
    auto* popup = dynamic_cast<platform::PopUpButton*>(sender);
    const auto* item = popup ? popup->selectedItem() : nullptr;
    const auto value = item ? SettingsDispatcher::itemValue(*item) : std::nullopt;
    if (value && actions.chooseCommonShortcut) actions.chooseCommonShortcut(*value);
  });
  const SettingsRegistry* registry = &context.registry;
  const auto shapeOf = reads.shortcutRow;
  // The read is copied into the step, while the registry is held by plain pointer and must still
  // exist whenever the step runs.
  context.registry.setSyncStep(SettingsSyncStep::shortcutRow, "shortcutRow", [registry, shapeOf] {
    if (shapeOf) apply(*registry, shapeOf());
  });
  // Applied once now, so the buttons that do not belong to the current state are hidden before the
  // first sync.
  if (shapeOf) apply(context.registry, shapeOf());
}

// Brings the registered views in line with the shape. Views that are not registered are skipped,
// and texts are written only when they differ, so repeated syncs leave unchanged labels alone.
void ShortcutSettingsRow::apply(const SettingsRegistry& registry, const ShortcutRowShape& shape) {
  if (auto* caps = dynamic_cast<platform::TextField*>(registry.view("shortcut.caps"))) {
    if (caps->stringValue() != shape.caps) caps->setStringValue(shape.caps);
  }
  for (const auto& key : ShortcutRowModel::controlKeys()) {
    // A control is visible exactly when its key is in the shown set; with "record" and "choices"
    // in it, "again", "use" and "cancel" are hidden.
    if (auto* view = registry.view("shortcut." + key)) view->setHidden(shape.shown.count(key) == 0);
  }
  if (auto* note = dynamic_cast<platform::TextField*>(registry.view("shortcut.note"))) {
    if (note->stringValue() != shape.note.text) note->setStringValue(shape.note.text);
    note->setTextColor(toneColor(shape.note.tone));
  }
  // Has to come last: the width measured there depends on the caps text and on the controls just
  // shown or hidden.
  arrange(registry);
}

// Adds the gap and the texts' width to the controls: 300 wide controls need 300 + 16 + 140 = 456.
// An exact fit stays beside the texts, since only a larger sum stacks. The limit is the narrowest
// row, not the current one, so resizing the window does not flip the layout.
bool ShortcutSettingsRow::stacked(double controlsWidth) {
  return controlsWidth + rowGap + textWidth > SettingsPageBuilder::kNarrowestRowContent;
}

// Beside the texts while the shown controls leave them room in the narrowest
// window; under them otherwise (a captured shortcut's three buttons), so the
// texts never run under the key caps or a button at any window width.
void ShortcutSettingsRow::arrange(const SettingsRegistry& registry) {
  auto* row = dynamic_cast<platform::StackView*>(registry.view("shortcut.row"));
  auto* controls = dynamic_cast<platform::StackView*>(registry.view("shortcut.controls"));
  if (!row || !controls) return;
  double width = 0;
  int shown = 0;
  for (platform::View* view : controls->attachedViews()) {
    // A control has a natural width; a box gets its width from its constraints.
    const double natural = view->intrinsicContentSize().width;
    width += natural >= 0 ? natural : view->fittingSize().width;
    ++shown;
  }
  // There is one gap fewer than there are controls: widths of 90, 60 and 50 with a spacing of 8
  // give 200 + 16 = 216.
  if (shown > 1) width += controls->spacing() * (shown - 1);
  const bool stack = stacked(width);
  // Stacked texts have the row to themselves, so they may wrap at its full narrowest width instead
  // of 140.
  const double wrap = stack ? SettingsPageBuilder::kNarrowestRowContent : textWidth;
  for (const char* key : {"shortcut.title", "shortcut.explanation"}) {
    auto* label = dynamic_cast<platform::TextField*>(registry.view(key));
    if (label && label->preferredMaxLayoutWidth() != wrap) label->setPreferredMaxLayoutWidth(wrap);
  }
  // The spacer pushes the controls to the right edge in a horizontal row; in a stacked row it
  // would only open a vertical gap.
  if (auto* spacer = registry.view("shortcut.spacer")) spacer->setHidden(stack);
  const auto orientation = stack ? Orientation::vertical : Orientation::horizontal;
  // Alignment and spacing change only together with the orientation, so they are already right
  // when it is. Wrap widths and the spacer are set above this return and are refreshed on every
  // call.
  if (row->orientation() == orientation) return;
  row->setOrientation(orientation);
  row->setAlignment(stack ? platform::StackAlignment::leading : platform::StackAlignment::centerY);
  row->setSpacing(stack ? 10 : rowGap);
}

}  // namespace tavrin
