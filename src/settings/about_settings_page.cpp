/*
 * Builds the About page from top to bottom and keeps its update row current afterwards. The Tavrin
 * group is laid out by hand with wideRow, while the other groups use the shared row helpers;
 * buttons are tied to their actions by name. While building, tavrinGroup registers a sync step
 * that reads the update state again and passes it to applyUpdateRow, which changes the existing
 * label and button instead of rebuilding the page.
 */
#include "settings/about_settings_page.h"

#include "platform/system_words.h"
#include "platform/ui/image_view.h"
#include "settings/settings_rows.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

using platform::FontWeight;

// The result has to be a stack view, since wideRow looks inside stacks to find the labels it must
// wrap.
std::shared_ptr<platform::StackView> textBlock(std::shared_ptr<platform::TextField> first,
                                               std::shared_ptr<platform::TextField> second) {
  return VantleUI::vstack({std::move(first), std::move(second)}, 3);
}

std::shared_ptr<platform::StackView> wideRow(std::vector<std::shared_ptr<platform::View>> leading,
                                             std::shared_ptr<VantleButton> trailing, double spacing) {
  // With more than one leading view, room is kept for an icon: the privacy row's lock is 18 wide
  // and its spacing is 12, which makes the 30 taken off. A wider icon or gap needs a new number
  // here. The button is measured before it is moved into the row below.
  const double wrapAt = SettingsPageBuilder::textWidthBeside(trailing.get()) - (leading.size() > 1 ? 30 : 0);
  for (const auto& view : leading) {
    // Only labels directly inside a stack get a wrap width; an icon or a label passed on its own
    // is left as it is.
    if (auto* stack = dynamic_cast<platform::StackView*>(view.get())) {
      for (const auto& line : stack->arrangedSubviews()) {
        if (auto* label = dynamic_cast<platform::TextField*>(line.get())) label->setPreferredMaxLayoutWidth(wrapAt);
      }
    }
  }
  // At the highest priority the button neither shrinks nor stretches, so long text wraps and the
  // spacer takes the spare width.
  trailing->setContentCompressionResistancePriority(1000, platform::Orientation::horizontal);
  trailing->setContentHuggingPriority(1000, platform::Orientation::horizontal);
  leading.push_back(VantleUI::spacer());
  leading.push_back(std::move(trailing));
  return VantleUI::hstack(leading, spacing);
}

void tavrinGroup(SettingsPageContext& context, SettingsStackView& page) {
  auto& b = context.builder;
  const auto& reads = context.dispatcher.context().reads;
  auto group = b.settingsGroup(std::string("Tavrin"), page);
  // The read functions may be unset; the row then starts from default values and the version reads
  // "dev".
  const SettingsUpdateRow update = reads.updateRow ? reads.updateRow() : SettingsUpdateRow{};
  auto version = VantleUI::label("Version " + (reads.shortVersionLine ? reads.shortVersionLine() : std::string("dev")),
                                 13.5, FontWeight::regular, SettingsTheme::text(), true);
  auto line = VantleUI::label(update.line, 11.5, FontWeight::regular, SettingsTheme::secondary(), true);
  // Registered so that applyUpdateRow can find this label again after the page is built.
  context.registry.setLabel(SettingsLabel::updateLine, line);
  // The key "update" must match the one applyUpdateRow looks up, or the button would no longer
  // follow the update state.
  auto button = b.button("update", update.buttonTitle, "updateButtonClicked");
  auto versionRow = VantleUI::card(wideRow({textBlock(version, line)}, button, 16), platform::Color::clear(),
                                   platform::Color::clear(), {11, 16, 11, 16});
  group->addArrangedSubview(versionRow);
  // The equal width makes the card fill the group, which gives the spacer room to push the button
  // to the far edge.
  versionRow->widthAnchor().constraintEqualTo(group->widthAnchor())->setActive(true);

  const auto brand = SettingsTheme::pair(SettingsTheme::rgb(0x5E7A00), SettingsTheme::brand());
  auto promise = textBlock(VantleUI::label("Sovereign AI on your own machine", 15, FontWeight::medium, brand, true),
                           VantleUI::label(platform::SystemWords::say("Speech and writing run on this Mac, built on open Indian models. "
                                                                       "Your voice and words stay with you."),
                                           12, FontWeight::regular, SettingsTheme::secondary(), true));
  b.addRow(wideRow({promise}, b.button("modelCredits", "Model credits…", "showAboutLicenses"), 16), *group);

  auto lock = std::make_shared<platform::ImageView>(platform::Image::symbol("lock", 18));
  lock->setContentTintColor(SettingsTheme::secondary());
  lock->imageScaling = platform::ImageScaling::proportionallyUpOrDown;
  lock->widthAnchor().constraintEqualToConstant(18)->setActive(true);
  lock->heightAnchor().constraintEqualToConstant(18)->setActive(true);
  auto privacy = textBlock(
      VantleUI::label(platform::SystemWords::say("Your voice stays on this Mac"), 13.5, FontWeight::regular, SettingsTheme::text(), true),
      VantleUI::label("Your voice and text are never sent anywhere.", 11.5, FontWeight::regular,
                      SettingsTheme::secondary(), true));
  b.addRow(wideRow({lock, privacy}, b.button("privacyAbout", "Privacy", "showPrivacy"), 12), *group);
  // The step runs after this function has returned, so it captures a pointer to the registry and
  // its own copy of the read function, not references to locals. Without a read function it does
  // nothing.
  auto registry = &context.registry;
  auto rowOf = reads.updateRow;
  context.registry.setSyncStep(SettingsSyncStep::updateRow, "updateRow", [registry, rowOf] {
    if (rowOf) AboutSettingsPage::applyUpdateRow(*registry, rowOf());
  });
}

}  // namespace

// Groups appear in the order they are created here, and rows in the order they are added to their
// group.
void AboutSettingsPage::build(SettingsPageContext& context) {
  auto& b = context.builder;
  auto page = b.page(title);
  tavrinGroup(context, *page);
  auto help = b.settingsGroup(std::string("Help"), *page);
  SettingsRows::buttonRow(context, "tryIt", "Try it", "showTryPage", "How to use Tavrin",
                          "Press the shortcut and speak. Try it now.", *help);
  SettingsRows::buttonRow(context, "feedback", "Write to us", "openFeedback", "Send feedback",
                          "Report a problem, ask for a feature, or tell us how it's going.", *help);
  auto spread = b.settingsGroup(std::string("Spread the word"), *page);
  SettingsRows::buttonRow(context, "copyLink", "Copy link", "copyShareLink", "Share with a friend",
                          "Copies the download link.", *spread);
  // Both buttons share one stack because the card takes a single view as its control.
  auto follow = VantleUI::hstack({b.button("followX", "X", "openX"), b.button("followWebsite", "Website", "openWebsite")}, 8);
  b.card("Follow Vemo Corvane", "", follow, *spread);
  auto last = b.settingsGroup(std::nullopt, *page);
  SettingsRows::buttonRow(context, "licenses", "Open…", "showAboutLicenses", "Licences and credits",
                          "Credits and the model licence.", *last);
}

void AboutSettingsPage::applyUpdateRow(const SettingsRegistry& registry, const SettingsUpdateRow& row) {
  // A label that is not registered is skipped, and unchanged text is not set again, so repeated
  // syncs leave the view alone.
  if (auto* line = registry.label(SettingsLabel::updateLine); line && line->stringValue() != row.line) {
    line->setStringValue(row.line);
  }
  if (auto* button = registry.button("update")) {
    if (button->label() != row.buttonTitle) button->setLabel(row.buttonTitle);
    // The building code passes only a title, so the row's enabled state is applied here and on
    // each sync.
    button->setEnabled(row.buttonEnabled);
    // An empty accessibility label means no change: the button keeps the label it already has.
    if (!row.accessibilityLabel.empty()) button->accessibility().label = row.accessibilityLabel;
  }
}

}  // namespace tavrin
