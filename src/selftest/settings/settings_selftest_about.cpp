/*
 * Checks the texts and buttons of the About, Privacy and Model pages, then the menus, the support
 * links, the privacy text and the sidebar. Page checks read labels through the probes and find
 * controls by id in the settings window's registry. The link checks drive the run's controller and
 * redirect its share pasteboard to a private board for a short while. A false verdict throws out
 * of the step, so temporary overrides are undone before the next check, and the steps after a
 * failure do not run.
 */
#include "selftest/settings/settings_selftest_about.h"

#include <algorithm>

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_probes.h"
#include "controller/main_menu.h"
#include "controller/status_presenter.h"
#include "platform/desktop/pasteboard.h"
#include "platform/system_words.h"
#include "platform/uuid.h"
#include "settings/settings_window.h"
#include "support/diagnostics_system.h"
#include "support/notice_credits.h"
#include "support/support_links.h"

namespace tavrin {
namespace {

using Probes = SettingsSelfTestProbes;

// Looks in the registry of the whole window, so a hit does not tell which page holds the button.
bool hasButtons(SettingsSelfTestContext& context, const std::vector<std::string>& ids) {
  auto& registry = context.settingsWindow().registry();
  return std::all_of(ids.begin(), ids.end(), [&registry](const auto& id) { return registry.button(id) != nullptr; });
}

// Every wanted text begins one of the page's texts ("Version" begins "Version 0.1.0").
bool startsSome(const std::vector<std::string>& texts, const std::vector<std::string>& wanted) {
  return std::all_of(wanted.begin(), wanted.end(), [&texts](const std::string& prefix) {
    return std::any_of(texts.begin(), texts.end(), [&prefix](const auto& text) { return text.starts_with(prefix); });
  });
}

// The tabs pointer is dereferenced without a test, so the settings window must already be built.
std::vector<std::string> pageTexts(SettingsSelfTestContext& context, const char* page) {
  return Probes::pageLabels(*context.settingsWindow().tabs(), page);
}

// Undoes percent encoding so that a query can be searched as plain text: "macOS%3A%20" becomes
// "macOS: ". The two characters after a percent sign must be hex digits, since `stoi` throws when
// it finds no number. A percent sign with fewer than two characters after it is copied as it is,
// and a plus sign stays a plus sign.
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      // Together with the loop's own step this passes three characters, the sign and its two
      // digits.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

void runAboutPageChecks(SettingsSelfTestContext& context) {
  SettingsWindow& window = context.settingsWindow();
  const auto about = pageTexts(context, "About");
  // About must be the last sidebar entry. The empty test comes first because `back()` on an empty
  // list is undefined.
  context.check("About tab has version, privacy, help, share and licence rows",
                !window.navigation().empty() && window.navigation().back()->title() == "About" &&
                    startsSome(about, {"Version", platform::SystemWords::say("Your voice stays on this Mac"), "How to use Tavrin", "Send feedback",
                                       "Share with a friend", "Follow Vemo Corvane", "Licences and credits"}) &&
                    hasButtons(context, {"privacy", "tryIt", "feedback", "copyLink", "followX", "followWebsite",
                                         "licenses"}));
  // Takes the first tab as General. The button lookup covers the whole window, so only the missing
  // labels on this tab show that the row is no longer here.
  const auto general = Probes::allLabels(*window.tabs()->tabViewItemAt(0)->view());
  context.check("licences row moved from General to About",
                hasButtons(context, {"licenses"}) && !Probes::contains(general, "Licences and credits") &&
                    !Probes::contains(general, "About and licences"));
  // Joins three sources: labels on the page, controls in the registry and the symbol chosen for
  // the page's name. The labels alone would not show that the update switch exists as a control.
  const auto privacy = pageTexts(context, "Privacy");
  context.check("Privacy page: lock card rows, the update switch, Show local files, Clear history",
                Probes::containsAll(privacy, {"Your voice", "Your text and history", "Internet", "Account",
                                              platform::SystemWords::say("Stays on this Mac"), "Not needed after setup", "None",
                                              "Check for updates automatically"}) &&
                    hasButtons(context, {"privacyFiles", "privacyClear", "privacy"}) &&
                    window.registry().switchControl("checkForUpdates") != nullptr &&
                    SettingsWindow::settingsSymbol("Privacy") == "lock");
  context.check("About: sovereign AI line and Model credits…",
                Probes::containsAll(about, {"Sovereign AI on your own machine",
                                            platform::SystemWords::say("Speech and writing run on this Mac, built on open Indian models. "
                                                                "Your voice and words stay with you.")}) &&
                    hasButtons(context, {"modelCredits"}));
  context.check("Model page: built on open Indian models",
                Probes::contains(pageTexts(context, "Model"), "Built on open Indian models. Credits in About."));
}

void runLinkAndSidebarChecks(SettingsSelfTestContext& context) {
  Dictation& controller = context.controller();
  SettingsWindow& window = context.settingsWindow();
  // The hook may be unset, and is called before the menu is read so that the check sees what it
  // installs.
  if (controller.services.windows.installMainMenu) controller.services.windows.installMainMenu();
  const auto& mainMenu = MainMenu::installed();
  // Stays empty when there is no main menu or its first item has no submenu. The comparison below
  // then fails as an ordinary check instead of following a null pointer. It is exact in order and
  // number, and the entry with the empty title counts.
  std::vector<std::string> appItems;
  if (mainMenu && mainMenu->numberOfItems() > 0 && mainMenu->itemAt(0)->submenu()) {
    for (const auto& item : mainMenu->itemAt(0)->submenu()->items()) appItems.push_back(item->title());
  }
  const auto& statusMenu = controller.presenter().platformMenu();
  // Starts false without a menu, so a missing status menu cannot pass as one that lacks the update
  // item.
  bool statusMenuClean = statusMenu != nullptr;
  if (statusMenu) {
    for (const auto& item : statusMenu->items()) statusMenuClean = statusMenuClean && item->title() != "Check for Updates…";
  }
  context.check(platform::SystemWords::say("app menu has Check for Updates…; the menu bar menu stays at six items"),
                appItems == std::vector<std::string>{"Check for Updates…", "Settings…", "", "Quit Tavrin"} &&
                    statusMenuClean);

  const auto feedback = SupportLinks::feedbackURL(controller.appVersionFromInfo(), Dictation::buildMarker(),
                                                  DiagnosticsSystem::macOSVersion(controller.machine().source()));
  // "mailto:<address>?<query>": scheme, path and query as a mail link splits them.
  const std::string link = feedback.value_or("");
  // For "mailto:x?q" the colon is at 6 and the question mark at 8, which gives scheme "mailto",
  // path "x" and query "q". A missing link becomes an empty string, has neither mark and leaves
  // `split` false. The order test keeps the path length from wrapping below zero.
  const auto colon = link.find(':');
  const auto mark = link.find('?');
  const bool split = colon != std::string::npos && mark != std::string::npos && colon < mark;
  const std::string scheme = split ? link.substr(0, colon) : "";
  const std::string path = split ? link.substr(colon + 1, mark - colon - 1) : "";
  const std::string query = split ? link.substr(mark + 1) : "";
  // Spaces are looked for in the raw query, where they must be encoded. The system line is looked
  // for in the decoded text, because its own colon and space may be encoded.
  context.check("feedback mailto URL is well formed and encoded",
                split && scheme == "mailto" && path == SupportLinks::feedbackAddress &&
                    query.starts_with("subject=Tavrin%20feedback&body=") && query.find(' ') == std::string::npos &&
                    Probes::has(percentDecoded(query), platform::SystemWords::say("macOS: ")));

  auto& links = context.assembly().support().links();
  // No verdict follows these three calls; they pass by returning without an exception.
  links.openFeedback();
  links.openX();
  links.openWebsite();
  // A board of the run's own, gone with this step.
  platform::Pasteboard board("tavrin.selftest." + platform::Uuid::random().string());
  board.clearContents();
  // The same command runs twice, first without an override and then with one. The first run must
  // leave the cleared board empty, which shows that the text found after the second came through
  // the override.
  links.setSharePasteboardOverride(nullptr);
  controller.perform("copyShareLink");
  context.check("copy link does nothing in preview without a test pasteboard", !board.stringForType());
  links.setSharePasteboardOverride(&board);
  controller.perform("copyShareLink");
  // Taken back before the next check can throw, since `board` is a local object and the links
  // would be left with a pointer to it.
  links.setSharePasteboardOverride(nullptr);
  auto* copyLink = window.registry().button("copyLink");
  context.check("copy link puts the download link on the pasteboard and says Copied",
                board.stringForType() == SupportLinks::shareLink && copyLink && copyLink->label() == "Copied");
  board.clearContents();
  context.check("privacy text is available", !NoticeCredits::privacyText(controller.paths.setupRepo()).empty());

  const auto& navigation = window.navigation();
  for (const auto& button : navigation) {
    // Clicks each entry in turn and compares the tab that is really selected with the button's
    // tag. Exactly one button may be lit, which also shows that the entry clicked before has gone
    // out.
    button->performClick();
    const auto lit = std::count_if(navigation.begin(), navigation.end(), [](const auto& b) {
      return b->state() == platform::ControlState::on;
    });
    const auto* selected = window.tabs()->selectedTabViewItem();
    context.check("tab selects actual page: " + button->title(),
                  selected && window.tabs()->indexOfTabViewItem(selected) == button->tag() &&
                      button->state() == platform::ControlState::on && lit == 1);
  }
  // Needs the first button as the window's starting responder and a next key view on every button,
  // the last one included. It does not follow the chain, so it does not prove that the chain
  // returns to the first.
  context.check("top tabs participate in keyboard focus loop",
                !navigation.empty() && window.window()->initialFirstResponder() == navigation.front().get() &&
                    std::all_of(navigation.begin(), navigation.end(),
                                [](const auto& button) { return button->nextKeyView() != nullptr; }));
}

}  // namespace tavrin
