/*
 * Assembles the setup window and links it to the flow that does the work. The constructor creates
 * the views, lays them out, hooks into the flow and ends with the first render(). After that,
 * controls send action names to performAction(), whose handlers change the flow or a few flags and
 * then usually redraw. navigation() gathers flow state, flags and permissions into one value.
 * Callbacks that may arrive late hold a weak pointer to the alive_ flag, which the destructor
 * turns off.
 */
#include "setup_window/setup_window_controller.h"

#include "platform/desktop/permissions.h"
#include "platform/dispatch.h"
#include "platform/system_words.h"
#include "platform/ui/application.h"
#include "ui_kit/theme.h"
#include "ui_kit/vantle_ui.h"

namespace tavrin {

using platform::LayoutConstraint;

namespace {

// The view behind an action's sender: a click recogniser's view, or the sender itself.
platform::View* senderView(platform::UIObject* sender) {
  // A recogniser is tested first because it is no view itself. A sender that is neither gives
  // null, which editionClicked() accepts and ignores.
  if (auto* recognizer = dynamic_cast<platform::ClickGestureRecognizer*>(sender)) return recognizer->view();
  return dynamic_cast<platform::View*>(sender);
}

}  // namespace

SetupWindowController::SetupWindowController(SetupFlow& flow, Hooks hooks, platform::MachineFacts machine)
    : flow_(flow), hooks_(std::move(hooks)), machine_(std::move(machine)) {
  memoryGB_ = machine_.memoryGB();
  // These views come before the builders on purpose: buildCheckPage() places the note label, and
  // the body stack must exist before the pages are added to it.
  v_.sidebar = VantleUI::vstack({}, 18);
  v_.body = VantleUI::vstack({}, 14);
  v_.titleLabel = VantleUI::label("", 27, platform::FontWeight::bold, VantlePalette::text());
  v_.bodyLabel = VantleUI::label("", 14, platform::FontWeight::regular, VantlePalette::text(), true);
  v_.noteLabel = VantleUI::label("", 12, platform::FontWeight::regular, VantlePalette::secondary(), true);
  buildWindow();
  buildControls();

  auto header = buildHeader();
  buildSidebar();
  v_.pages[Page::check] = buildCheckPage();
  v_.pages[Page::agree] = buildAgreePage();
  v_.pages[Page::install] = buildInstallPage();
  v_.pages[Page::permissions] = buildPermissionsPage();
  buildDetailsGroup();
  buildReadyView();
  // The pages share one stack, from top to bottom in this order, with the details group last. The
  // casts give the list a single element type.
  for (const auto& view : {std::static_pointer_cast<platform::View>(v_.titleLabel),
                           std::static_pointer_cast<platform::View>(v_.bodyLabel), v_.pages[Page::check],
                           v_.pages[Page::agree], v_.pages[Page::install], v_.pages[Page::permissions],
                           std::static_pointer_cast<platform::View>(v_.detailsGroup)}) {
    v_.body->addArrangedSubview(view);
  }
  v_.body->setCustomSpacing(22, v_.bodyLabel.get());
  VantleUI::fill({v_.bodyLabel, v_.pages[Page::check], v_.pages[Page::agree], v_.pages[Page::install],
                  v_.pages[Page::permissions], v_.detailsGroup},
                 *v_.body);
  auto buttons = VantleUI::hstack({v_.closeButton, v_.backButton, v_.primaryButton}, 12);

  platform::View& content = *window_->contentView();
  for (const auto& view : {header, std::static_pointer_cast<platform::View>(v_.sidebar),
                           std::static_pointer_cast<platform::View>(v_.body), v_.readyView,
                           std::static_pointer_cast<platform::View>(buttons)}) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    content.addSubview(view);
  }
  content.setTranslatesAutoresizingMaskIntoConstraints(false);
  // The views were added to the content first because constraints need a common ancestor. Across,
  // the body starts at 30 + 186 + 26 = 242 and ends 30 before the right edge. Its bottom is only
  // an upper limit, 14 above the buttons, so a short page is not stretched.
  LayoutConstraint::activate({
      header->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 28),
      header->topAnchor().constraintEqualTo(content.topAnchor(), 10),
      v_.sidebar->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 30),
      v_.sidebar->topAnchor().constraintEqualTo(header->bottomAnchor(), 44),
      v_.sidebar->widthAnchor().constraintEqualToConstant(186),
      v_.body->leadingAnchor().constraintEqualTo(v_.sidebar->trailingAnchor(), 26),
      v_.body->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -30),
      v_.body->topAnchor().constraintEqualTo(header->bottomAnchor(), 30),
      v_.body->bottomAnchor().constraintLessThanOrEqualTo(buttons->topAnchor(), -14),
      v_.readyView->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 30),
      v_.readyView->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -30),
      v_.readyView->topAnchor().constraintEqualTo(header->bottomAnchor(), 28),
      v_.readyView->bottomAnchor().constraintEqualTo(content.bottomAnchor(), -30),
      buttons->trailingAnchor().constraintEqualTo(content.trailingAnchor(), -30),
      buttons->bottomAnchor().constraintEqualTo(content.bottomAnchor(), -26),
      content.widthAnchor().constraintEqualToConstant(width),
      content.heightAnchor().constraintEqualToConstant(height),
  });

  if (!flow_.paths().bundleMode()) v_.noteLabel->setStringValue(platform::SystemWords::say(SetupWindowTexts::developerNote));
  std::weak_ptr<bool> alive = alive_;
  // Lets the flow empty the token field when it drops the token, so the text does not stay behind
  // in the window.
  flow_.tokenCleared = [this, alive] {
    if (auto held = alive.lock(); held && *held) v_.tokenField->setStringValue("");
  };
  // Comes last because the first drawing needs the views and the starting state to be complete.
  render();
}

// The flag goes down first, so a late block that still reaches it does nothing. The two handlers
// are then removed because they capture this.
SetupWindowController::~SetupWindowController() {
  *alive_ = false;
  flow_.tokenCleared = nullptr;
  window_->onDidBecomeKey = nullptr;
}

void SetupWindowController::later(double seconds, std::function<void()> block) {
  // The hook takes over the timing completely: block is moved into it, and the main queue is not
  // used as well.
  if (hooks_.after) {
    hooks_.after(seconds, std::move(block));
    return;
  }
  platform::mainQueue().asyncAfter(seconds, std::move(block));
}

SetupNavigationState SetupWindowController::navigation() const {
  SetupNavigationState s;
  s.tryOnly = tryOnly_;
  s.checkAcknowledged = checkAcknowledged_;
  s.phase = flow_.phase();
  for (SetupPhase p : allSetupPhases) s.states[p] = flow_.state(p);
  s.running = flow_.running();
  s.probing = flow_.probing();
  s.paused = flow_.paused();
  s.started = flow_.started();
  s.downloadGB = downloadGB();
  // A function and not a value, so the permissions are read when they are asked for. It captures
  // this, so the returned state must not be used after the controller is gone.
  s.permissions = [this] { return permissionState(); };
  return s;
}

std::pair<bool, bool> SetupWindowController::permissionState() const {
  // The hook replaces both system queries. The order of the pair is microphone first,
  // accessibility second.
  if (hooks_.permissionState) return hooks_.permissionState();
  const bool microphone =
      platform::MicrophonePermission::shared().status() == platform::MicrophoneAuthorization::authorized;
  return {microphone, platform::AccessibilityTrust::shared().isProcessTrusted()};
}

TypingConsent SetupWindowController::typingConsent() const {
  return hooks_.typingConsent ? hooks_.typingConsent() : TypingConsent{};
}

// Does not redraw, so the new answers show at the next render(). Passing empty functions brings
// back the default consent and turns asking again into a plain redraw.
void SetupWindowController::setTypingConsent(std::function<TypingConsent()> consent,
                                             std::function<void()> askAgain) {
  hooks_.typingConsent = std::move(consent);
  hooks_.askTypingConsentAgain = std::move(askAgain);
}

void SetupWindowController::setPermissionState(std::function<std::pair<bool, bool>()> answer) {
  hooks_.permissionState = std::move(answer);
}

void SetupWindowController::present() {
  tryOnly_ = false;
  // Only a flow that has not started yet begins a check here; opening the window again later
  // continues where the flow stands.
  if (!flow_.started()) {
    checkAcknowledged_ = false;
    flow_.start();
  }
  render();
  platform::Application::shared().activate();
  if (!window_->isVisible()) window_->center();
  window_->makeKeyAndOrderFront();
}

// Only hides the window: the flow goes on, and flags such as checkAcknowledged_ keep their values.
void SetupWindowController::close() { window_->orderOut(); }

void SetupWindowController::setNoteText(const std::string& text) { v_.noteLabel->setStringValue(text); }

void SetupWindowController::setShortcut(const std::string& storedShortcut) {
  // A stored text that cannot be decoded leaves the current shortcut in place and causes no
  // redraw.
  if (std::optional<ShortcutSpec> spec = ShortcutSpec::decode(storedShortcut)) setShortcut(*spec);
}

void SetupWindowController::setShortcut(const ShortcutSpec& spec) {
  shortcut_ = spec;
  render();
}

bool SetupWindowController::punctuationOn() const {
  return v_.punctuationSwitch->state() == platform::ControlState::on;
}

double SetupWindowController::punctuationAddedGB() const { return punctuationOn() ? flow_.punctuationGB() : 0; }

double SetupWindowController::downloadGB() const {
  SetupWindowTexts::DownloadInputs in;
  in.lite = flow_.isLite();
  // Lite is excluded because primary() drops the token for it, so an open advanced group must not
  // change its download size.
  in.direct = advancedOpen_ && !in.lite;
  in.modelPresent = flow_.modelPresent();
  in.licenseBytes = flow_.license().downloadBytes;
  in.punctuationOn = punctuationOn();
  in.punctuationGB = flow_.punctuationGB();
  return SetupWindowTexts::downloadGB(in);
}

std::string SetupWindowController::licenseText() const {
  return SetupWindowTexts::licenseText(flow_.license(), flow_.isLite());
}

// True means that the name is known, not that anything happened: a handler may still refuse
// because of the current state. Unknown names give false and change nothing.
bool SetupWindowController::performAction(const std::string& action, platform::UIObject* sender) {
  if (action == "primary") primary();
  else if (action == "back") back();
  else if (action == "close") close();
  else if (action == "toggleAdvanced") toggleAdvanced();
  else if (action == "toggleDetails") toggleDetails();
  else if (action == "editionClicked") editionClicked(senderView(sender));
  else if (action == "openModelPage") openModelPage();
  else if (action == "export") exportDiagnostics();
  else if (action == "allowMicrophone") allowMicrophone();
  else if (action == "openAccessibility") openAccessibility();
  else if (action == "askTypingConsentAgain") askTypingConsentAgain();
  else if (action == "openLicense") openLicense();
  else if (action == "punctuationChanged") render();
  else return false;
  return true;
}

bool SetupWindowController::respondsToAction(const std::string& action) const {
  // Has to list the same names as performAction(); a name added to only one of them makes the two
  // give different answers.
  static const char* const actions[] = {"primary", "back", "close", "toggleAdvanced", "toggleDetails",
                                        "editionClicked", "openModelPage", "export", "allowMicrophone",
                                        "openAccessibility", "askTypingConsentAgain", "openLicense",
                                        "punctuationChanged"};
  for (const char* known : actions) {
    if (action == known) return true;
  }
  return false;
}

}  // namespace tavrin
