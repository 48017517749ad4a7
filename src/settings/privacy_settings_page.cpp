/*
 * Lays out the Privacy page from fixed texts and one switch. Control starts in build, which opens
 * a single group and fills it through the context's builder: each pair from facts() becomes a row
 * through factRow, and updateNote words the text that goes with the update switch. The update host
 * is read once through the dispatcher's hooks, so a finished page keeps the host it was built
 * with.
 */
#include "settings/privacy_settings_page.h"

#include "platform/system_words.h"
#include "platform/ui/image_view.h"
#include "settings/settings_rows.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {
namespace {

// The spacer takes up the slack, so the lock and title sit at one end and the value at the other.
// Both sides of the icon are pinned to 15, which gives the proportional scaling a fixed square to
// work in.
std::shared_ptr<platform::View> factRow(const std::string& title, const std::string& value) {
  auto lock = std::make_shared<platform::ImageView>(platform::Image::symbol("lock", 15));
  lock->setContentTintColor(SettingsTheme::chipText());
  lock->imageScaling = platform::ImageScaling::proportionallyUpOrDown;
  lock->widthAnchor().constraintEqualToConstant(15)->setActive(true);
  lock->heightAnchor().constraintEqualToConstant(15)->setActive(true);
  auto name = VantleUI::label(title, 14, platform::FontWeight::regular, SettingsTheme::text(), false);
  auto shown = VantleUI::label(value, 13, platform::FontWeight::medium, SettingsTheme::chipText(), false);
  return VantleUI::hstack({lock, name, VantleUI::spacer(), shown}, 10);
}

}  // namespace

// Built on the first call and kept until the program ends, so the words chosen by SystemWords::say
// are fixed from then on.
const std::vector<std::pair<std::string, std::string>>& PrivacySettingsPage::facts() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"Your voice", platform::SystemWords::say("Stays on this Mac")},
      {"Your text and history", platform::SystemWords::say("Stays on this Mac")},
      {"Internet", "Not needed after setup"},
      {"Account", "None"},
  };
  return table;
}

std::string PrivacySettingsPage::updateNote(const std::string& host) {
  return "Once a day Tavrin asks " + host +
         " for the newest version number. Nothing about you is sent, and nothing is downloaded.";
}

void PrivacySettingsPage::build(SettingsPageContext& context) {
  auto& b = context.builder;
  auto page = b.page(title);
  auto group = b.settingsGroup(std::string(platform::SystemWords::say("Everything runs on this Mac")), *page);
  for (const auto& [name, value] : facts()) b.addRow(factRow(name, value), *group);
  b.noteRow("After setup, Tavrin works with no internet. It goes online only to download its parts (setup, another "
            "model or language, the On-device AI), when you open a link, and for the daily version check below.",
            *group);
  // Calling an empty std::function throws, so an unwired hook is tested first and gives an empty
  // host.
  const auto& host = context.dispatcher.context().reads.updateFeedHost;
  SettingsRows::switchRow(context, "checkForUpdates", "Check for updates automatically", updateNote(host ? host() : ""),
                          *group);
  auto buttons = VantleUI::hstack({b.button("privacyFiles", "Show local files…", "showDiagnostics"),
                                   b.button("privacyClear", "Clear history…", "clearLocalHistory"),
                                   b.button("privacy", "Read the privacy note", "showPrivacy")},
                                  8);
  b.addRow(buttons, *group);
}

}  // namespace tavrin
