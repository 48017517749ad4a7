// SettingsWindow, its own pages and the Try page: opening it, the press
// routing's questions and practice takes.
#include "foundation/diagnostics_log.h"
#include "platform/ui/application.h"
#include "settings/about_settings_page.h"
#include "settings/advanced_settings_page.h"
#include "settings/general_settings_page.h"
#include "settings/privacy_settings_page.h"
#include "settings/settings_window.h"
#include "settings/shortcut_settings_page.h"
#include "settings/text_settings_page.h"

namespace tavrin {
namespace {

// With no shortcut hook set, the right Command key stands in, so the Try page has a spec to show
// either way.
ShortcutSpec shortcutOf(const SettingsReads& reads) {
  return reads.primaryShortcut ? reads.primaryShortcut() : ShortcutSpec::rightCommand;
}

}  // namespace

// Picks the builder by title. A title that matches none of them still gets a page from the
// context's builder, with no rows added here. The Try page is also synced right after its build,
// so it starts with the current shortcut.
void SettingsWindow::buildOwnPage(SettingsPageContext& context, const std::string& title) {
  if (title == GeneralSettingsPage::title) return GeneralSettingsPage::build(context);
  if (title == ShortcutSettingsPage::title) return ShortcutSettingsPage::build(context);
  if (title == TextSettingsPage::title) return TextSettingsPage::build(context);
  if (title == AdvancedSettingsPage::title) return AdvancedSettingsPage::build(context);
  if (title == PrivacySettingsPage::title) return PrivacySettingsPage::build(context);
  if (title == AboutSettingsPage::title) return AboutSettingsPage::build(context);
  if (title == tryTabID) {
    tryPage_.build(context, [this] { changeShortcutFromTryPage(); });
    tryPage_.sync(shortcutOf(options_.reads));
    return;
  }
  context.builder.page(title);
}

void SettingsWindow::showTryPage() {
  log("settings", "open-try-page");
  // An unset hook counts as installed, so setup is presented only when the hook exists and answers
  // false, and not in preview mode.
  const bool installed = !options_.reads.engineInstalled || options_.reads.engineInstalled();
  if (!options_.previewOnly && !installed) {
    if (options_.actions.presentSetup) options_.actions.presentSetup();
    return;
  }
  // Preview mode builds the window but does not show it. Otherwise a window that is already
  // visible is left as it is.
  if (options_.previewOnly) {
    if (!window_) buildSettings();
  } else if (!window_ || !window_->isVisible()) {
    showSettings();
  }
  if (!tabs_ || tabs_->indexOfTabViewItemWithIdentifier(tryTabID) < 0) return;
  const auto& busy = options_.reads.shortcutRecorderBusy;
  // The recorder is asked to stop before the tab changes, so a recording begun on the Shortcut
  // page does not carry on behind the Try page.
  if (busy && busy() && options_.actions.cancelShortcutRecording) options_.actions.cancelShortcutRecording();
  tabs_->selectTabViewItemWithIdentifier(tryTabID);
  syncSettingsNavigation();
  syncSettingsTryPage();
  // Preview mode ends here with a flag set, without activating the application or taking keyboard
  // focus.
  if (options_.previewOnly) {
    tryPagePresentedForTest_ = true;
    return;
  }
  if (options_.controller.activateApplication) options_.controller.activateApplication();
  window_->makeKeyAndOrderFront();
  if (tryPage_.field()) window_->makeFirstResponder(tryPage_.field());
}

bool SettingsWindow::settingsTryPageShown() const {
  return tabs_ && tabs_->selectedTabViewItem() && tabs_->selectedTabViewItem()->identifier() == tryTabID;
}

bool SettingsWindow::settingsIsKey() const {
  // The override wins even when it holds false: set to false, the answer is false although the
  // window is key. Only an empty override asks the window.
  if (settingsKeyOverride_) return *settingsKeyOverride_;
  return window_ && window_->isKeyWindow();
}

bool SettingsWindow::settingsTryAcceptsPractice() const {
  if (!window_ || !tryPage_.field()) return false;
  return SettingsTryPage::tryAccepts(settingsIsKey(), settingsTryPageShown(), tryPage_.fieldFocused());
}

// Unlike showTryPage, this neither builds nor shows the window and leaves the recorder alone. The
// log line comes first because it reports the page selected before the switch.
void SettingsWindow::openTryPageForPress() {
  log("shortcut", "to-try-page", {{"from", DiagnosticValue::s(settingsTryPageShown() ? "try" : "other")}});
  if (tabs_ && tabs_->indexOfTabViewItemWithIdentifier(tryTabID) >= 0) {
    tabs_->selectTabViewItemWithIdentifier(tryTabID);
    syncSettingsNavigation();
    syncSettingsTryPage();
  }
  if (window_ && tryPage_.field()) window_->makeFirstResponder(tryPage_.field());
}

void SettingsWindow::insertSettingsPractice(const std::string& text) { tryPage_.insertPractice(text); }

void SettingsWindow::syncSettingsTryPage() { tryPage_.sync(shortcutOf(options_.reads)); }

void SettingsWindow::changeShortcutFromTryPage() {
  if (!tabs_) return;
  // The button is found by its visible title, so this text must stay equal to
  // ShortcutSettingsPage::title. Without such a button nothing is logged, selected or recorded.
  auto it = std::find_if(navigation_.begin(), navigation_.end(),
                         [](const auto& button) { return button->title() == "Shortcut"; });
  if (it == navigation_.end()) return;
  log("settings", "try-change-shortcut");
  // The button's tag serves as the index of its tab.
  tabs_->selectTabViewItemAt(static_cast<std::size_t>((*it)->tag()));
  syncSettingsNavigation();
  if (window_) {
    window_->recalculateKeyViewLoop();
    // Clears the focus, so the practice field does not still hold it when the recording below
    // starts.
    if (window_->isVisible()) window_->makeFirstResponder(nullptr);
  }
  if (options_.actions.startShortcutRecording) options_.actions.startShortcutRecording();
}

}  // namespace tavrin
