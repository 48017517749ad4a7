/*
 * Creates the shared parts of the settings pages and lays them out with constraints. page() sets
 * up a scrolling stack inside a tab item and returns it; settingsGroup() then adds a box to that
 * stack and returns the column inside, which the row methods fill. Views go in from top to bottom,
 * and both the gaps and the hairlines depend on what is already there, so the order of calls
 * decides the look. Buttons share one action target and are entered in the registry as they are
 * made.
 */
#include "settings/settings_page_builder.h"

#include "platform/ui/scroll_view.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

using platform::LayoutConstraint;
using platform::Orientation;

std::shared_ptr<platform::TextField> wrappingNote(const std::string& text) {
  auto label = VantleUI::label(text, 12, platform::FontWeight::regular, SettingsTheme::secondary(), true);
  label->setSelectable(true);
  return label;
}

// The inner view must already be inside the outer one, since constraints need a common ancestor.
// Right and bottom are negated because their offsets point inward: with insets of 16 at both
// sides, an outer width of 500 leaves 468.
void pinEdges(platform::View& inner, platform::View& outer, const platform::EdgeInsets& insets) {
  inner.setTranslatesAutoresizingMaskIntoConstraints(false);
  LayoutConstraint::activate({
      inner.leadingAnchor().constraintEqualTo(outer.leadingAnchor(), insets.left),
      inner.trailingAnchor().constraintEqualTo(outer.trailingAnchor(), -insets.right),
      inner.topAnchor().constraintEqualTo(outer.topAnchor(), insets.top),
      inner.bottomAnchor().constraintEqualTo(outer.bottomAnchor(), -insets.bottom),
  });
}

}  // namespace

// The registry, target and tabs are not owned here and must outlive the builder.
SettingsPageBuilder::SettingsPageBuilder(SettingsRegistry& registry, platform::ActionTarget* target,
                                         platform::TabView& tabs,
                                         std::function<void(const std::string& title)> onSidebarPage)
    : registry_(registry), target_(target), tabs_(tabs), onSidebarPage_(std::move(onSidebarPage)) {}

std::shared_ptr<SettingsStackView> SettingsPageBuilder::page(const std::string& title,
                                                             const std::optional<std::string>& tab) {
  // Only pages without a tab name are announced, and this happens before the tab item exists, so
  // the callback cannot look the tab up yet.
  if (!tab && onSidebarPage_) onSidebarPage_(title);
  auto item = std::make_shared<platform::TabViewItem>(tab.value_or(title));
  item->setLabel(tab.value_or(title));

  auto scroll = std::make_shared<platform::ScrollView>();
  // The clip view goes in before the document view, because the constraints below tie the stack to
  // it.
  scroll->setContentView(std::make_shared<SettingsClipView>());
  scroll->hasVerticalScroller = true;
  scroll->setDrawsBackground(false);

  auto stack = std::make_shared<SettingsStackView>();
  stack->setOrientation(Orientation::vertical);
  stack->setAlignment(platform::StackAlignment::leading);
  stack->setSpacing(kPageSpacing);
  stack->setEdgeInsets({kInsetTop, kInsetSide, kInsetBottom, kInsetSide});
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  scroll->setDocumentView(stack);
  auto* clip = scroll->contentView();
  // Matching the clip's width rules out sideways scrolling. The bottom is left free on purpose:
  // the stack grows with its content, and the vertical scroller covers the excess.
  LayoutConstraint::activate({
      stack->widthAnchor().constraintEqualTo(clip->widthAnchor()),
      stack->topAnchor().constraintEqualTo(clip->topAnchor()),
      stack->leadingAnchor().constraintEqualTo(clip->leadingAnchor()),
  });

  auto heading = VantleUI::label(title, 24, platform::FontWeight::semibold, SettingsTheme::text(), false);
  stack->addArrangedSubview(heading);
  // The loss of 32 equals the two side insets of 16, so in a 700 point wide stack the heading is
  // 668 wide. Changing kInsetSide means changing kPinnedWidthLoss too.
  heading->widthAnchor().constraintEqualTo(stack->widthAnchor(), 1, -kPinnedWidthLoss)->setActive(true);

  item->setView(scroll);
  tabs_.addTabViewItem(item);
  // The caller goes on filling this stack after its tab has been added.
  return stack;
}

void SettingsPageBuilder::place(std::shared_ptr<platform::View> element, SettingsStackView& page, double gap) {
  // Custom spacing belongs to the view above the gap, so it is set on the current last view before
  // the new one goes in. On an empty page there is nothing to space from and the gap is dropped.
  if (!page.arrangedSubviews().empty()) page.setCustomSpacing(gap, page.arrangedSubviews().back().get());
  pin(std::move(element), page);
}

void SettingsPageBuilder::pin(std::shared_ptr<platform::View> view, platform::StackView& stack) {
  // The raw pointer stays usable after the move because the stack now holds the view.
  auto* raw = view.get();
  stack.addArrangedSubview(std::move(view));
  raw->widthAnchor().constraintEqualTo(stack.widthAnchor(), 1, -kPinnedWidthLoss)->setActive(true);
}

std::shared_ptr<platform::StackView> SettingsPageBuilder::settingsGroup(const std::optional<std::string>& title,
                                                                       SettingsStackView& page,
                                                                       std::shared_ptr<platform::View> intro) {
  // A new page holds only its heading, so a count below 2 marks the first group. This is worked
  // out before the title goes in, as the title itself raises the count. The first group gets a gap
  // of 14; a second one, with heading, title and box already there, gets 24.
  const double firstGap = page.arrangedSubviews().size() < 2 ? kFirstGroupGap : kGroupGap;
  bool placedHeader = false;
  if (title) {
    place(VantleUI::label(*title, 12.5, platform::FontWeight::semibold, SettingsTheme::secondary(), false), page,
          firstGap);
    placedHeader = true;
  }
  if (intro) {
    // The intro keeps its small gap even when the group has no title.
    place(std::move(intro), page, kIntroGap);
    placedHeader = true;
  }
  auto group = std::make_shared<platform::StackView>();
  group->setOrientation(Orientation::vertical);
  group->setAlignment(platform::StackAlignment::leading);
  // No spacing between rows: the padding comes from the rows themselves, and the hairlines sit on
  // the row edges.
  group->setSpacing(0);
  auto box = std::make_shared<SettingsBox>(SettingsTheme::card(), SettingsTheme::border(), 16);
  box->addSubview(group);
  pinEdges(*group, *box, {});
  // Under a title or intro the box follows closely; without either, it takes the full group gap
  // itself.
  place(box, page, placedHeader ? kBoxGap : firstGap);
  // Returns the inner column and not the box, so callers can add rows directly. The page keeps the
  // box alive.
  return group;
}

void SettingsPageBuilder::addRow(std::shared_ptr<platform::View> view, platform::StackView& group) {
  // Decided before the row is added. Views that were put into the group by other means count too,
  // so a row after them gets a hairline.
  const auto separator = group.arrangedSubviews().empty() ? RowSeparator::none : RowSeparator::hairline;
  auto row = plainRow(std::move(view), separator);
  auto* raw = row.get();
  group.addArrangedSubview(std::move(row));
  raw->widthAnchor().constraintEqualTo(group.widthAnchor())->setActive(true);
}

void SettingsPageBuilder::card(const std::string& title, const std::string& note,
                               std::shared_ptr<platform::View> control, platform::StackView& group) {
  auto titleLabel = VantleUI::label(title, 13.5, platform::FontWeight::regular, SettingsTheme::text(), true);
  VantleUI::ViewList column{titleLabel};
  // An empty note adds no label, which avoids a blank line and its spacing under the title.
  if (!note.empty()) {
    column.push_back(VantleUI::label(note, 11.5, platform::FontWeight::regular, SettingsTheme::secondary(), true));
  }
  auto text = VantleUI::vstack(column, 3);
  std::shared_ptr<platform::StackView> line;
  if (control) {
    auto gap = VantleUI::spacer();
    // At priority 1000 the control neither shrinks nor stretches. In a narrow window the text
    // wraps instead, and in a wide one the spacer takes the rest.
    control->setContentCompressionResistancePriority(1000, Orientation::horizontal);
    control->setContentHuggingPriority(1000, Orientation::horizontal);
    line = VantleUI::hstack({text, gap, control}, 16);
  } else {
    line = VantleUI::hstack({text}, 16);
  }
  addRow(line, group);
}

std::shared_ptr<platform::TextField> SettingsPageBuilder::noteRow(const std::string& text,
                                                                  platform::StackView& group) {
  auto label = wrappingNote(text);
  // Becomes a row inside the group's box, with padding and perhaps a hairline, while note() puts
  // the same label straight on the page. Both return it so that the text can be changed later.
  addRow(label, group);
  return label;
}

std::shared_ptr<platform::TextField> SettingsPageBuilder::note(const std::string& text, SettingsStackView& page) {
  auto label = wrappingNote(text);
  pin(label, page);
  return label;
}

std::shared_ptr<VantleButton> SettingsPageBuilder::button(const std::string& id, const std::string& title,
                                                          const std::string& action) {
  auto button = std::make_shared<VantleButton>(title, false, target_, action);
  button->setBordered(false);
  button->setButtonType(platform::ButtonType::momentaryPushIn);
  button->layer().cornerRadius = 8;
  button->focusRingType = platform::FocusRingType::exterior;
  button->setCompact(true);
  button->updateLook();
  // The id is the key for finding the button later; the action name is separate and decides what a
  // click does.
  registry_.addButton(id, button);
  return button;
}

std::shared_ptr<platform::View> SettingsPageBuilder::plainRow(std::shared_ptr<platform::View> view,
                                                              RowSeparator separator) {
  auto row = std::make_shared<platform::View>();
  auto& layer = row->layer();
  layer.backgroundColor = platform::Color::clear();
  layer.borderColor = platform::Color::clear();
  layer.borderWidth = 1;
  layer.cornerRadius = 14;
  row->setTranslatesAutoresizingMaskIntoConstraints(false);
  row->addSubview(view);
  // These insets give the row its padding, and its height follows from the content.
  pinEdges(*view, *row, {11, 16, 11, 16});
  if (separator == RowSeparator::hairline) {
    // The line runs along the top of this row, which puts it between this row and the one above.
    // It is inset by 16 to match the content and takes no height of its own.
    auto line = std::make_shared<SettingsBox>(SettingsTheme::hairline(), std::nullopt, 0);
    line->setTranslatesAutoresizingMaskIntoConstraints(false);
    row->addSubview(line);
    LayoutConstraint::activate({
        line->leadingAnchor().constraintEqualTo(row->leadingAnchor(), 16),
        line->trailingAnchor().constraintEqualTo(row->trailingAnchor(), -16),
        line->topAnchor().constraintEqualTo(row->topAnchor()),
        line->heightAnchor().constraintEqualToConstant(1),
    });
  }
  return row;
}

std::shared_ptr<SettingsBox> SettingsPageBuilder::inputBox(std::shared_ptr<platform::TextField> field) {
  auto box = std::make_shared<SettingsBox>(SettingsTheme::background(), SettingsTheme::border(), 10);
  box->addSubview(field);
  // The field fills the box apart from this padding, so whoever places the box sets the field's
  // width. The box holds the field as a subview.
  pinEdges(*field, *box, {7, 10, 7, 10});
  return box;
}

}  // namespace tavrin
