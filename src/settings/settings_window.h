// SettingsWindow: the settings window. Built on first use, kept (also when
// the user closes it) until a rebuild replaces it, shown again on every
// request. Left: a sidebar with the brand header (opens the Try page), one
// button per page and two footer links; right: a borderless tab view with
// one scrolling page per tab item. Pages are built in order by page
// builders (General, Modes while the on-device language model endpoint is
// configured, Vocabulary, Model, Shortcut, Text, Advanced, Privacy, About,
// then the Try page with tab "Try" and no sidebar button). The window owns
// its registry and dispatcher; it reaches the controller only through the
// hooks it is given. It is the action target of its controls: the three
// dispatchers, page selection and its own actions run here, any other
// action goes to the controller's named actions. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/stack_view.h"
#include "platform/ui/tab_view.h"
#include "platform/ui/window.h"
#include "settings/settings_dispatcher.h"
#include "settings/settings_page_context.h"
#include "settings/settings_refresher.h"
#include "settings/settings_registry.h"
#include "settings/settings_try_page.h"
#include "ui_kit/settings_controls.h"

namespace tavrin {

class SettingsWindow : public platform::ActionTarget {
 public:
  static constexpr const char* tryTabID = "Try";
  static constexpr double kWidth = 880;
  static constexpr double kHeight = 600;
  static constexpr double kMinWidth = 760;
  static constexpr double kMinHeight = 500;
  static constexpr double kSidebarWidth = 204;

  struct Options {
    explicit Options(platform::Preferences store) : preferences(std::move(store)) {}
    SettingsControllerHooks controller;
    SettingsReads reads;
    SettingsActions actions;
    platform::Preferences preferences;
    DiagnosticsLog* log = nullptr;
    bool previewOnly = false;
    bool mediaControlCompiled = false;
    SettingsPageSlots slots;
    // Replaces the window's own pages (General, Shortcut, ..., About, and
    // the Try page under its tab "Try"); none: the real pages.
    std::function<void(SettingsPageContext&, const std::string& title)> buildOwnPage;
  };

  explicit SettingsWindow(Options options);
  ~SettingsWindow() override;
  SettingsWindow(const SettingsWindow&) = delete;
  SettingsWindow& operator=(const SettingsWindow&) = delete;

  // The symbol of each page's sidebar button ("" for a title without one).
  static std::string settingsSymbol(const std::string& title);
  // The page titles built now, in order (without the Try page).
  std::vector<std::string> pageTitles() const;

  void showSettings();
  void reopenSettings(const std::string& title);
  void buildSettings();
  // Selects the page with that sidebar title; false when no button has it.
  bool selectPage(const std::string& title);
  void selectSettingsPage(platform::UIObject* sender);
  void showTryPage();
  void syncSettings() const;
  void syncSettingsNavigation();
  void windowWillClose();
  void windowDidResignKey();
  void showPrivacy();
  void showThirdPartyNotices();

  // The Try page and the dictation shortcut's presses while the window may be key.
  bool settingsTryPageShown() const;
  bool settingsIsKey() const;
  bool settingsTryAcceptsPractice() const;
  void openTryPageForPress();
  void insertSettingsPractice(const std::string& text);
  void syncSettingsTryPage();
  void changeShortcutFromTryPage();
  void setSettingsKeyOverride(std::optional<bool> key) { settingsKeyOverride_ = key; }
  bool tryPagePresentedForTest() const { return tryPagePresentedForTest_; }
  void clearTryPagePresentedForTest() { tryPagePresentedForTest_ = false; }
  const SettingsTryPage& tryPage() const { return tryPage_; }

  bool built() const { return window_ != nullptr; }
  platform::Window* window() const { return window_.get(); }
  platform::TabView* tabs() const { return tabs_.get(); }
  const std::vector<std::shared_ptr<SettingsNavButton>>& navigation() const { return navigation_; }
  const std::vector<std::shared_ptr<platform::Button>>& sidebarLinks() const { return sidebarLinks_; }
  platform::TextField* footer() const { return footer_.get(); }
  platform::View* brandHeader() const { return brandHeader_.get(); }
  // The title of the selected page: its sidebar title, or the Try tab's identifier.
  std::string selectedPage() const;
  SettingsRegistry& registry() { return registry_; }
  SettingsDispatcher& dispatcher() { return *dispatcher_; }
  const SettingsRefresher& refresher() const { return *refresher_; }

  bool performAction(const std::string& action, platform::UIObject* sender) override;
  bool respondsToAction(const std::string& action) const override;

 private:
  void buildFrame();
  void buildFooter(platform::View& sidebar);
  void buildPages();
  void buildOwnPage(SettingsPageContext& context, const std::string& title);
  void log(const char* component, const char* event, DiagnosticFields fields = {}) const;
  void addSidebarButton(const std::string& title);
  std::shared_ptr<platform::Button> sidebarLink(const std::string& title, double size,
                                                const std::optional<std::string>& symbol, const std::string& action,
                                                const std::string& label);
  void placeWindow();
  void dropWindow();

  Options options_;
  SettingsRegistry registry_;
  std::unique_ptr<SettingsDispatcher> dispatcher_;
  std::unique_ptr<SettingsRefresher> refresher_;
  std::unique_ptr<platform::Window> window_;
  std::shared_ptr<platform::TabView> tabs_;
  std::shared_ptr<platform::StackView> navigationList_;
  std::vector<std::shared_ptr<SettingsNavButton>> navigation_;
  std::vector<std::shared_ptr<platform::Button>> sidebarLinks_;
  std::shared_ptr<platform::TextField> footer_;
  std::shared_ptr<platform::View> brandHeader_;
  std::map<std::string, std::function<void(platform::UIObject*)>> pageActions_;
  SettingsTryPage tryPage_;
  std::optional<bool> settingsKeyOverride_;
  bool tryPagePresentedForTest_ = false;
};

}  // namespace tavrin
