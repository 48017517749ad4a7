/*
 * Builds the settings window on first use, fills it with pages and routes its controls' actions.
 * showSettings() makes the frame and pages if needed, places the window, syncs the values and
 * brings it to the front. A sidebar button's tag is the index of its tab, and selection in both
 * directions depends on that match, so pages and buttons must be created in the same order.
 * Controls send action names to performAction(), which tries the window's own names, then those
 * registered by pages, then the controller. dropWindow() discards the views but keeps the
 * dispatcher and refresher, so the next show can build again.
 */
#include "settings/settings_window.h"

#include <algorithm>

#include "foundation/diagnostics_log.h"
#include "ui_kit/vantle_ui.h"

#include "platform/ui/application.h"
#include "platform/ui/image_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/symbols.h"
#include "ui_kit/settings_box.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

#include "platform/desktop_words.h"

namespace tavrin {
namespace {

using platform::LayoutConstraint;

// Keyed by page title, so a renamed page needs its key changed here too or it loses its icon.
const std::map<std::string, std::string>& symbols() {
  static const std::map<std::string, std::string> table = {
      {"General", "gearshape"}, {"Modes", "square.stack.3d.up"}, {"Vocabulary", "book"},
      {"Model", "cpu"},
      // The ⌘ key is the Mac's own; elsewhere the page shows a keyboard.
      {"Shortcut", platform::kHereWords == platform::DesktopWords::macOS ? "command" : "keyboard"},
      {"Text", "textformat"},
      {"Advanced", "slider.horizontal.3"}, {"Privacy", "lock"},   {"About", "info.circle"},
  };
  return table;
}

const std::vector<std::string>& ownPagesAfterModel() {
  static const std::vector<std::string> titles = {"Shortcut", "Text", "Advanced", "Privacy", "About"};
  return titles;
}

}  // namespace

// The context is filled from options_, since the parameter has already been moved from. The
// dispatcher keeps a callback that captures `this`, so the object must stay at one address. The
// refresher is made second because it takes the dispatcher by reference. No window is created yet.
SettingsWindow::SettingsWindow(Options options) : options_(std::move(options)) {
  SettingsDispatcher::Context context{&registry_, options_.controller, options_.reads, options_.actions,
                                      options_.preferences};
  context.log = options_.log;
  context.previewOnly = options_.previewOnly;
  context.mediaControlCompiled = options_.mediaControlCompiled;
  context.sync = [this] { syncSettings(); };
  dispatcher_ = std::make_unique<SettingsDispatcher>(std::move(context));
  refresher_ = std::make_unique<SettingsRefresher>(*dispatcher_);
}

SettingsWindow::~SettingsWindow() { dropWindow(); }

// A title without an entry gives an empty name.
std::string SettingsWindow::settingsSymbol(const std::string& title) {
  auto it = symbols().find(title);
  return it == symbols().end() ? "" : it->second;
}

// This order becomes both the sidebar order and the tab order. With a model endpoint there are
// nine titles and Vocabulary has index 2; without one Modes is left out, leaving eight, and
// Vocabulary moves to 1. Look pages up by title, not by a fixed number.
std::vector<std::string> SettingsWindow::pageTitles() const {
  std::vector<std::string> titles = {"General"};
  const auto endpoint = options_.reads.gemmaEndpoint ? options_.reads.gemmaEndpoint() : std::nullopt;
  if (endpoint) titles.push_back("Modes");
  titles.push_back("Vocabulary");
  titles.push_back("Model");
  for (const auto& title : ownPagesAfterModel()) titles.push_back(title);
  return titles;
}

// The callbacks are cleared before close(), so tearing the window down does not run
// windowWillClose() and its microphone and recorder handling. The old buttons stay in navigation_
// until the next build, which is why selectPage() checks tabs_ first.
void SettingsWindow::dropWindow() {
  if (!window_) return;
  window_->onWillClose = nullptr;
  window_->onDidResignKey = nullptr;
  window_->close();
  window_.reset();
  tabs_.reset();
  navigationList_.reset();
}

void SettingsWindow::buildSettings() {
  // Tags are taken from this list's size, so buttons left from an earlier build would shift them:
  // after nine old ones, General would get tag 9 instead of 0.
  navigation_.clear();
  // The frame comes first because the pages are added to its tabs_ and navigationList_.
  buildFrame();
  buildPages();
  syncSettingsNavigation();
  window_->setInitialFirstResponder(navigation_.empty() ? nullptr : navigation_.front().get());
  window_->recalculateKeyViewLoop();
}

void SettingsWindow::buildFrame() {
  using namespace platform;
  window_ = std::make_unique<Window>(Rect(0, 0, kWidth, kHeight), WindowStyle::titled | WindowStyle::closable |
                                                                       WindowStyle::miniaturizable |
                                                                       WindowStyle::resizable);
  window_->setTitle("Tavrin");
  // window_ owns the object, so a close by the user must not free it. The closed window is kept
  // and showSettings() brings the same one back.
  window_->isReleasedWhenClosed = false;
  window_->setMinSize({kMinWidth, kMinHeight});
  window_->backgroundColor = SettingsTheme::background();
  window_->titlebarAppearsTransparent = true;
  window_->onWillClose = [this] { windowWillClose(); };
  window_->onDidResignKey = [this] { windowDidResignKey(); };
  auto content = std::make_shared<View>();
  window_->setContentView(content);

  auto sidebar = std::make_shared<SettingsBox>(SettingsTheme::sidebar(), SettingsTheme::hairline(), 14);
  sidebar->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(sidebar);

  auto mark = std::make_shared<ImageView>(VantlePalette::mark() ? VantlePalette::mark() : std::optional<Image>());
  mark->imageScaling = ImageScaling::proportionallyUpOrDown;
  mark->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Despite where it sits, at the top of the sidebar beside the mark, this label is kept as
  // footer_; buildFooter() does not use it.
  footer_ = VantleUI::label("Tavrin", 17, FontWeight::semibold, SettingsTheme::text(), false);
  auto header = VantleUI::hstack({mark, footer_}, 9);
  header->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The row, the mark and the name each get a recognizer, so a click on any of them sends
  // showTryPage.
  for (View* view : std::initializer_list<View*>{header.get(), mark.get(), footer_.get()}) {
    view->addGestureRecognizer(std::make_shared<ClickGestureRecognizer>(this, "showTryPage"));
    view->setToolTip("Try Tavrin");
  }
  // A stack view with click recognizers does not present itself as a button to assistive
  // technology, so the role, label and press action are given by hand.
  header->accessibility().isElement = true;
  header->accessibility().role = "button";
  header->accessibility().label = "Tavrin. Try Tavrin";
  header->setAccessibilityPressAction([this] {
    showTryPage();
    return true;
  });
  sidebar->addSubview(header);
  brandHeader_ = header;

  // Empty for now; addSidebarButton() fills it while the pages are built.
  navigationList_ = VantleUI::vstack({}, 4);
  navigationList_->setTranslatesAutoresizingMaskIntoConstraints(false);
  sidebar->addSubview(navigationList_);

  tabs_ = std::make_shared<TabView>();
  // The tab view draws no tabs of its own; pages are switched from code by index.
  tabs_->tabViewType = TabViewType::noTabsNoBorder;
  tabs_->drawsBackground = false;
  tabs_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(tabs_);

  // Across the window the fixed gaps are 12 before the sidebar, 8 between it and the pages and 12
  // at the end, so a page is kSidebarWidth + 32 narrower than the content.
  LayoutConstraint::activate({
      sidebar->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 12),
      sidebar->topAnchor().constraintEqualTo(content->topAnchor(), 6),
      sidebar->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -12),
      sidebar->widthAnchor().constraintEqualToConstant(kSidebarWidth),
      header->leadingAnchor().constraintEqualTo(sidebar->leadingAnchor(), 20),
      header->topAnchor().constraintEqualTo(sidebar->topAnchor(), 22),
      navigationList_->leadingAnchor().constraintEqualTo(sidebar->leadingAnchor(), 8),
      navigationList_->trailingAnchor().constraintEqualTo(sidebar->trailingAnchor(), -8),
      navigationList_->topAnchor().constraintEqualTo(header->bottomAnchor(), 24),
      tabs_->leadingAnchor().constraintEqualTo(sidebar->trailingAnchor(), 8),
      tabs_->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -12),
      tabs_->topAnchor().constraintEqualTo(content->topAnchor()),
      tabs_->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -8),
      mark->widthAnchor().constraintEqualToConstant(22),
      mark->heightAnchor().constraintEqualToConstant(22),
  });
  // Runs last because it ties the bottom of navigationList_, which must already be in the sidebar.
  buildFooter(*sidebar);
}

void SettingsWindow::buildFooter(platform::View& sidebar) {
  using namespace platform;
  auto separator = std::make_shared<SettingsBox>(SettingsTheme::hairline(), std::nullopt, 0);
  separator->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto maker = std::make_shared<Button>("A product of Vemo Corvane");
  maker->setBordered(false);
  maker->setButtonType(ButtonType::momentaryChange);
  maker->focusRingType = FocusRingType::exterior;
  maker->setFont(Font::system(11));
  maker->setContentTintColor(SettingsTheme::secondary());
  maker->accessibility().label = "Open the Vemo Corvane website";
  maker->setToolTip("Open the Vemo Corvane website");
  maker->setTarget(this);
  maker->setAction("openWebsite");
  maker->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto support = sidebarLink("Support Tavrin", 12, std::string("heart"), "openSupport",
                             "Support Tavrin on Buy Me a Coffee");
  sidebarLinks_ = {maker, support};
  // All three join the sidebar before the constraints are activated, as those tie them to it and
  // to each other.
  for (const auto& view : std::vector<std::shared_ptr<View>>{separator, maker, support}) sidebar.addSubview(view);
  LayoutConstraint::activate({
      support->leadingAnchor().constraintEqualTo(sidebar.leadingAnchor(), 18),
      support->bottomAnchor().constraintEqualTo(sidebar.bottomAnchor(), -14),
      maker->leadingAnchor().constraintEqualTo(support->leadingAnchor()),
      maker->bottomAnchor().constraintEqualTo(support->topAnchor(), -4),
      separator->leadingAnchor().constraintEqualTo(sidebar.leadingAnchor(), 14),
      separator->trailingAnchor().constraintEqualTo(sidebar.trailingAnchor(), -14),
      separator->heightAnchor().constraintEqualToConstant(1),
      separator->bottomAnchor().constraintEqualTo(maker->topAnchor(), -10),
      navigationList_->bottomAnchor().constraintLessThanOrEqualTo(separator->topAnchor(), -8),
  });
}

std::shared_ptr<platform::Button> SettingsWindow::sidebarLink(const std::string& title, double size,
                                                              const std::optional<std::string>& symbol,
                                                              const std::string& action, const std::string& label) {
  using namespace platform;
  auto button = std::make_shared<Button>(title);
  button->setBordered(false);
  button->setButtonType(ButtonType::momentaryChange);
  button->focusRingType = FocusRingType::exterior;
  button->setFont(Font::system(size));
  button->setContentTintColor(SettingsTheme::secondary());
  button->setTarget(this);
  button->setAction(action);
  // A symbol that cannot be found leaves a link with text only.
  if (symbol && findSymbol(*symbol)) {
    const Color tint = SettingsTheme::pair(SettingsTheme::rgb(0x5E7A00), SettingsTheme::rgb(0xD9F24A));
    button->setImage(tintedSymbol(*symbol, size, tint));
    button->setImagePosition(ImagePosition::imageLeading);
  }
  button->accessibility().label = label;
  button->setToolTip(label);
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  return button;
}

void SettingsWindow::addSidebarButton(const std::string& title) {
  auto button = std::make_shared<SettingsNavButton>(title);
  button->setTarget(this);
  button->setAction("selectSettingsPage");
  // Read before push_back, so the first button gets 0. The tag must equal the page's index in
  // tabs_: with Modes present, General is 0, Modes 1 and Vocabulary 2.
  button->setTag(static_cast<int>(navigation_.size()));
  button->setSymbol(settingsSymbol(title));
  button->focusRingType = platform::FocusRingType::exterior;
  button->accessibility().label = title + " settings";
  navigation_.push_back(button);
  navigationList_->addArrangedSubview(button);
  button->widthAnchor().constraintEqualTo(navigationList_->widthAnchor())->setActive(true);
}

// The builder and the context are locals, so a page may use them only during its build. The
// dispatcher, the registry and this window outlive the call.
void SettingsWindow::buildPages() {
  SettingsPageBuilder builder(registry_, this, *tabs_, [this](const std::string& title) { addSidebarButton(title); });
  SettingsPageContext context{builder, registry_, *dispatcher_, this,
                              [this](const std::string& action, std::function<void(platform::UIObject*)> run) {
                                // Assignment replaces an earlier handler of the same name, so
                                // after a rebuild the action reaches the newly registered one.
                                pageActions_[action] = std::move(run);
                              }};
  // A buildOwnPage option, when set, takes over every page that has no slot, the Try page
  // included.
  auto own = [&](const std::string& title) {
    if (options_.buildOwnPage) return options_.buildOwnPage(context, title);
    buildOwnPage(context, title);
  };
  auto slot = [&](const SettingsPageBuild& build, const std::string& title) {
    if (build) return build(context);
    // Without a slot the page is still opened under its title, which keeps tab indexes and sidebar
    // tags in step.
    builder.page(title);
  };
  for (const auto& title : pageTitles()) {
    if (title == "Modes") slot(options_.slots.modes, title);
    else if (title == "Vocabulary") slot(options_.slots.vocabulary, title);
    else if (title == "Model") slot(options_.slots.model, title);
    else own(title);
  }
  // Built after the listed pages so that it does not shift their indexes.
  own(tryTabID);
}

// The microphones are refreshed before the sync so that the sync runs after the refresh, and the
// window is placed and synced before it comes to the front, so the user does not see old values.
void SettingsWindow::showSettings() {
  if (!window_) buildSettings();
  if (options_.actions.refreshMicrophones) options_.actions.refreshMicrophones();
  placeWindow();
  syncSettings();
  if (options_.controller.activateApplication) options_.controller.activateApplication();
  window_->makeKeyAndOrderFront();
  if (options_.controller.scheduleSupportPrompt) options_.controller.scheduleSupportPrompt();
}

// Tries the window's own screen, then the main one, then the first in the list; with no screen the
// frame is left alone.
void SettingsWindow::placeWindow() {
  auto screen = window_->screen();
  if (!screen) screen = platform::Screen::mainScreen();
  if (!screen) {
    const auto all = platform::Screen::screens();
    if (!all.empty()) screen = all.front();
  }
  if (!screen) return;
  const platform::Rect visible = screen->visibleFrame;
  platform::Rect frame = window_->frame();
  // Only a hidden window is centred; a visible one keeps its place. On a visible area 1440 wide
  // starting at 0, a window 900 wide gets x = 720 - 450 = 270. settingsFrame() then decides the
  // final frame in both cases.
  if (!window_->isVisible()) {
    frame.origin.x = visible.midX() - frame.size.width * 0.5;
    frame.origin.y = visible.midY() - frame.size.height * 0.5;
  }
  window_->setFrame(settingsFrame(frame, visible), true);
}

// Does nothing if no window was ever built, but a window the user has closed still counts and is
// shown again. If the title no longer exists, for example Modes without an endpoint, selectPage()
// returns false and the selection stays as the rebuild left it.
void SettingsWindow::reopenSettings(const std::string& title) {
  if (!window_) return;
  dropWindow();
  showSettings();
  selectPage(title);
}

// Finds pages through their sidebar buttons, so a page without one gives false.
bool SettingsWindow::selectPage(const std::string& title) {
  if (!tabs_) return false;
  for (const auto& button : navigation_) {
    if (button->title() != title) continue;
    tabs_->selectTabViewItemAt(static_cast<std::size_t>(button->tag()));
    syncSettingsNavigation();
    // The visible controls have changed, so the Tab key order is worked out again.
    if (window_) window_->recalculateKeyViewLoop();
    return true;
  }
  return false;
}

void SettingsWindow::selectSettingsPage(platform::UIObject* sender) {
  auto* button = dynamic_cast<platform::View*>(sender);
  if (!button || !tabs_) return;
  const int tag = button->tag();
  // The negative check comes first, so the cast to an unsigned type cannot wrap.
  if (tag < 0 || static_cast<std::size_t>(tag) >= tabs_->numberOfTabViewItems()) return;
  tabs_->selectTabViewItemAt(static_cast<std::size_t>(tag));
  syncSettingsNavigation();
  if (window_) window_->recalculateKeyViewLoop();
}

std::string SettingsWindow::selectedPage() const {
  if (!tabs_ || !tabs_->selectedTabViewItem()) return "";
  const int index = tabs_->indexOfTabViewItem(tabs_->selectedTabViewItem());
  for (const auto& button : navigation_) {
    if (button->tag() == index) return button->title();
  }
  // A page without a sidebar button is named by its tab identifier instead.
  return tabs_->selectedTabViewItem()->identifier();
}

// The dispatcher's sync callback ends here, and it can fire while no window exists; there are no
// views to refresh then.
void SettingsWindow::syncSettings() const {
  if (!window_) return;
  refresher_->syncSettings();
}

void SettingsWindow::syncSettingsNavigation() {
  if (!tabs_) return;
  if (const auto* selected = tabs_->selectedTabViewItem()) {
    const int index = tabs_->indexOfTabViewItem(selected);
    for (const auto& button : navigation_) {
      // If the selected tab has no button, all of them go off.
      button->setState(button->tag() == index ? platform::ControlState::on : platform::ControlState::off);
      // A button's state change names it by its title again; the sidebar names the page's settings.
      button->accessibility().label = button->title() + " settings";
    }
  }
  // Changing page also clears a pending shortcut confirmation. If the callback returns true, only
  // the shortcut row's sync steps run, not a full sync.
  const auto& clear = options_.actions.clearShortcutConfirmation;
  if (clear && clear()) registry_.runSyncSteps(SettingsSyncStep::shortcutRow);
}

// Closing also cancels a running shortcut recording, through the same path as losing key status.
void SettingsWindow::windowWillClose() {
  if (options_.actions.stopMicrophoneTest) options_.actions.stopMicrophoneTest();
  windowDidResignKey();
}

void SettingsWindow::windowDidResignKey() {
  const auto& busy = options_.reads.shortcutRecorderBusy;
  if (busy && busy() && options_.actions.cancelShortcutRecording) options_.actions.cancelShortcutRecording();
}

void SettingsWindow::log(const char* component, const char* event, DiagnosticFields fields) const {
  if (options_.log) options_.log->log(DiagnosticLevel::info, component, event, fields);
}

// The request is logged even in preview, but no panel opens there. Without a text provider the
// panel opens empty.
void SettingsWindow::showPrivacy() {
  log("settings", "open-privacy");
  if (options_.previewOnly || !options_.controller.showTextPanel) return;
  const std::string text = options_.controller.privacyText ? options_.controller.privacyText() : "";
  options_.controller.showTextPanel("Tavrin · Privacy", text);
}

void SettingsWindow::showThirdPartyNotices() {
  log("settings", "open-third-party");
  if (options_.previewOnly || !options_.controller.showTextPanel) return;
  const std::string text = options_.controller.thirdPartyText ? options_.controller.thirdPartyText() : "";
  options_.controller.showTextPanel("Tavrin · Third-party notices", text);
}

// The result tells whether the name was handled, not whether anything changed: a known name with
// the wrong kind of sender still returns true. The window's own names are tested first, so a page
// cannot override them. The comma expressions run a void handler and then yield true.
bool SettingsWindow::performAction(const std::string& action, platform::UIObject* sender) {
  if (action == "settingsChoice") {
    if (auto* popup = dynamic_cast<platform::PopUpButton*>(sender)) dispatcher_->settingsChoice(*popup);
    return true;
  }
  if (action == "settingsSwitched") {
    if (auto* control = dynamic_cast<platform::Button*>(sender)) dispatcher_->settingsSwitched(*control);
    return true;
  }
  if (action == "popSettingsMenu") {
    if (auto* control = dynamic_cast<platform::Button*>(sender)) dispatcher_->popSettingsMenu(*control, this);
    return true;
  }
  if (action == "selectSettingsPage") return selectSettingsPage(sender), true;
  if (action == "showTryPage") return showTryPage(), true;
  if (action == "showSettings") return showSettings(), true;
  if (action == "showPrivacy") return showPrivacy(), true;
  if (action == "showThirdPartyNotices") return showThirdPartyNotices(), true;
  if (auto it = pageActions_.find(action); it != pageActions_.end()) return it->second(sender), true;
  return options_.controller.perform && options_.controller.perform(action);
}

// This list must match the names performAction() handles itself; one added only there would be
// reported as unanswered unless a page or the controller claims it.
bool SettingsWindow::respondsToAction(const std::string& action) const {
  static const std::vector<std::string> own = {"settingsChoice", "settingsSwitched",  "popSettingsMenu",
                                               "selectSettingsPage", "showTryPage",   "showSettings",
                                               "showPrivacy",     "showThirdPartyNotices"};
  if (std::find(own.begin(), own.end(), action) != own.end() || pageActions_.count(action)) return true;
  return options_.controller.answers && options_.controller.answers(action);
}

}  // namespace tavrin
