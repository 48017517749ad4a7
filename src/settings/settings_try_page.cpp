/*
 * Builds a page with a card that shows the dictation gesture in three steps and a field for trying
 * it out. `build` makes the views without the shortcut's texts, and `sync` then writes those from
 * a `ShortcutSpec`, so it must follow each build and each change of shortcut. The views are kept
 * as members, and a new build replaces them, so later calls reach the newest page.
 */
#include "settings/settings_try_page.h"

#include "platform/system_words.h"
#include "setup_window/setup_voice_glyph_view.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

using platform::FontWeight;

void styleCap(SetupKeyCapView& cap) {
  cap.edgeColor = SettingsTheme::pair(SettingsTheme::rgb(0xC3C9D2), SettingsTheme::rgb(0x0E100E));
  cap.faceColor = SettingsTheme::pair(platform::Color::white(), SettingsTheme::rgb(0x262B26));
  cap.textColor = SettingsTheme::text();
  cap.ringColor = SettingsTheme::pair(SettingsTheme::rgb(0x7FA300), VantlePalette::accent());
}

std::shared_ptr<platform::StackView> column(std::vector<std::shared_ptr<platform::View>> views) {
  auto stack = VantleUI::vstack(views, 10);
  stack->setAlignment(platform::StackAlignment::centerX);
  return stack;
}

std::shared_ptr<platform::TextField> arrow() {
  auto label = VantleUI::label("→", 18, FontWeight::regular, SettingsTheme::secondary(), false);
  // At 1000, the required priority in Auto Layout, the arrow keeps its natural height and is not
  // stretched to match the taller columns.
  label->setContentHuggingPriority(1000, platform::Orientation::vertical);
  return label;
}

}  // namespace

// The order must match the captions made in `gestureCard`, because `sync` pairs them by index; a
// further step would need a further caption there.
std::vector<std::string> SettingsTryPage::steps(const ShortcutSpec& spec) {
  return {spec.tapPhrase(), "Speak", spec.tapAgain()};
}

std::shared_ptr<platform::View> SettingsTryPage::gestureCard(SettingsPageContext&, std::function<void()> changeShortcut) {
  // The first cap stands for the starting tap and can be clicked to change the shortcut; the
  // second stands for the closing tap and has no click handler.
  caps_ = {std::make_shared<SetupKeyCapView>(), std::make_shared<SetupKeyCapView>()};
  for (auto& cap : caps_) styleCap(*cap);
  caps_[0]->highlighted = true;
  caps_[0]->setToolTip("Click to change");
  caps_[0]->setOnClick(std::move(changeShortcut));
  caps_[0]->accessibility().label = "Change shortcut";
  captions_.clear();
  for (int i = 0; i < 3; ++i) {
    captions_.push_back(VantleUI::label("", 14, FontWeight::regular, SettingsTheme::text(), false));
  }
  auto hint = VantleUI::label("Click to change", 11.5, FontWeight::regular, SettingsTheme::secondary(), false);
  auto glyph = std::make_shared<SetupVoiceGlyphView>();
  glyph->color = SettingsTheme::pair(SettingsTheme::rgb(0x5E7A00), VantlePalette::accent());
  auto first = column({caps_[0], captions_[0], hint});
  // Puts the caption 3 points below the cap instead of the column's usual 10; the hint below it
  // keeps the 10.
  first->setCustomSpacing(3, caps_[0].get());
  auto row = VantleUI::hstack({first, arrow(), column({glyph, captions_[1]}), arrow(), column({caps_[1], captions_[2]})},
                              28);
  row->setAlignment(platform::StackAlignment::top);
  row->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto holder = std::make_shared<platform::View>();
  holder->addSubview(row);
  // Top and bottom give the holder its height from the row. The row is centred, so the limit on
  // the leading side also keeps the trailing side inside: a 500-point row in a 700-point holder
  // leaves 100 on both sides.
  platform::LayoutConstraint::activate({
      row->centerXAnchor().constraintEqualTo(holder->centerXAnchor()),
      row->topAnchor().constraintEqualTo(holder->topAnchor()),
      row->bottomAnchor().constraintEqualTo(holder->bottomAnchor()),
      row->leadingAnchor().constraintGreaterThanOrEqualTo(holder->leadingAnchor()),
  });
  return VantleUI::card(holder, platform::Color::clear(), platform::Color::clear(), {22, 16, 18, 16});
}

void SettingsTryPage::build(SettingsPageContext& context, std::function<void()> changeShortcut) {
  auto& b = context.builder;
  auto page = b.page(title, std::string("Try"));
  b.pin(VantleUI::label(platform::SystemWords::say("Dictate into any app, anywhere on your Mac."), 13, FontWeight::regular,
                        SettingsTheme::secondary(), true),
        *page);
  // `front` needs a page that already has a view in it, so this comes after the page is made and
  // its introduction pinned.
  page->setCustomSpacing(4, page->arrangedSubviews().front().get());
  auto first = b.settingsGroup(std::nullopt, *page);
  auto card = gestureCard(context, std::move(changeShortcut));
  first->addArrangedSubview(card);
  // Makes the card fill the group. The card has to be in the group first, since Auto Layout can
  // only relate views that share an ancestor.
  card->widthAnchor().constraintEqualTo(first->widthAnchor())->setActive(true);

  auto second = b.settingsGroup(std::string("Try it here"), *page);
  field_ = std::make_shared<SetupPracticeField>();
  field_->setFont(platform::Font::system(14));
  field_->setTextColor(SettingsTheme::text());
  field_->setBordered(false);
  field_->setBezeled(false);
  field_->setDrawsBackground(false);
  field_->focusRingType = platform::FocusRingType::none;
  field_->setEditable(true);
  field_->setSelectable(true);
  field_->setPlaceholderString(placeholder);
  field_->accessibility().label = "Try it here";
  auto box = b.inputBox(field_);
  // A minimum, not a fixed height, so the box can grow with its content.
  box->heightAnchor().constraintGreaterThanOrEqualToConstant(40)->setActive(true);
  auto fieldCard = VantleUI::card(box, platform::Color::clear(), platform::Color::clear(), {11, 16, 11, 16});
  second->addArrangedSubview(fieldCard);
  fieldCard->widthAnchor().constraintEqualTo(second->widthAnchor())->setActive(true);
}

void SettingsTryPage::sync(const ShortcutSpec& spec) {
  const std::string text = spec.capText();
  for (auto& cap : caps_) {
    cap->setText(text);
    // A new text can change the cap's natural size, so the layout has to ask for it again; a
    // redraw alone would keep the old width.
    cap->invalidateIntrinsicContentSize();
    cap->setNeedsDisplay();
  }
  const auto lines = steps(spec);
  // Stops at the shorter of the two lists. The number is in bold and counts from one, so index 1
  // gives "2. Speak".
  for (std::size_t i = 0; i < captions_.size() && i < lines.size(); ++i) {
    platform::AttributedText caption;
    caption.append(std::to_string(i + 1) + ". ", {platform::Font::system(14, FontWeight::bold), SettingsTheme::text()});
    caption.append(lines[i], {platform::Font::system(14), SettingsTheme::text()});
    captions_[i]->setAttributedStringValue(caption);
  }
}

void SettingsTryPage::insertPractice(const std::string& text) {
  // Before the first build there is no field, and the text is dropped.
  if (field_) field_->insertPractice(text);
}

}  // namespace tavrin
