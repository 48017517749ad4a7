// SetupWindowController: the first-run setup window. It owns the window and
// every view in it (SetupWindowViews) and shows the state of one SetupFlow as
// five pages: check this Mac, agree to the licence, install, permissions, and
// the ready page where the user tries dictation. It changes the flow only
// through the flow's own operations, from its button actions; every action,
// flow change and window activation ends in `render()`, the one redraw.
// Fills SetupWindowPort, so the launch prompt, showSetup and reopen open it.
// It reaches the rest of the program only through its hooks (diagnostics
// export, permission answers, the desktop's consent to typing and asking it
// again, opening links, scheduling a later redraw) and
// reads the machine only through the facts it is given.
// The window is fixed at 780 × 640 in the dark appearance and is never
// released; closing only hides it. Main thread only. Its callbacks given to
// the flow and the platform hold it weakly (an alive flag).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/typing_consent.h"
#include "platform/machine_facts.h"
#include "platform/ui/ui_object.h"
#include "platform/ui/window.h"
#include "setup/setup_flow.h"
#include "setup/setup_window_port.h"
#include "setup_window/setup_navigation.h"
#include "setup_window/setup_window_texts.h"
#include "setup_window/setup_window_views.h"
#include "shortcut/shortcut_spec.h"

namespace tavrin {

class SetupWindowController final : public SetupWindowPort, public platform::ActionTarget {
 public:
  using Page = SetupWindowPage;
  static constexpr double width = 780;
  static constexpr double height = 640;

  struct Hooks {
    std::function<void()> exportDiagnostics;
    // (microphone, accessibility); none: the platform's permission stand-ins.
    std::function<std::pair<bool, bool>()> permissionState;
    // Runs the block after a delay on the main queue; none: the main dispatch queue.
    std::function<void(double seconds, std::function<void()>)> after;
    // Where the desktop's binding of `tavrin --toggle` is the dictation key,
    // how it is pressed ("Press Super+D"); none or nothing: the shortcut's words.
    std::function<std::optional<std::string>()> desktopKeyPhrase;
    // What the desktop said about lending its keyboard for the paste chord
    // (a consent dialog of its own); none: it types without asking.
    std::function<TypingConsent()> typingConsent;
    // Drops a refused consent and asks the desktop again; none: not offered.
    std::function<void()> askTypingConsentAgain;
  };

  // `machine`: whose processor and memory the check and licence pages name.
  SetupWindowController(SetupFlow& flow, Hooks hooks, platform::MachineFacts machine);
  ~SetupWindowController() override;
  SetupWindowController(const SetupWindowController&) = delete;
  SetupWindowController& operator=(const SetupWindowController&) = delete;

  // SetupWindowPort.
  void present() override;
  void render() override;
  void setNoteText(const std::string& text) override;
  void setShortcut(const std::string& storedShortcut) override;

  void setShortcut(const ShortcutSpec& spec);
  const ShortcutSpec& shortcut() const { return shortcut_; }
  void setExportDiagnostics(std::function<void()> hook) { hooks_.exportDiagnostics = std::move(hook); }
  void setPermissionState(std::function<std::pair<bool, bool>()> answer);
  void setTypingConsent(std::function<TypingConsent()> consent, std::function<void()> askAgain);
  void setMemoryGB(double gb) { memoryGB_ = gb; }

  // Actions.
  void primary();
  void back();
  void close();
  void toggleAdvanced();
  void toggleDetails();
  void editionClicked(platform::View* sender);
  void cancelDownload();
  void openModelPage();
  void exportDiagnostics();
  void allowMicrophone();
  void openAccessibility();
  void askTypingConsentAgain();
  void openLicense();
  // The licence dialog's second button: the terms' address, when it is safe to open.
  void openLicenseOnline();

  // The practice branch of the paste road.
  bool acceptsPractice() const override;
  bool visible() const override { return window_ && window_->isVisible(); }
  void insertPractice(const std::string& text) override;
  void presentTryPage(bool show) override;
  void windowDidBecomeKey() { render(); }

  // Derived state.
  Page page() const { return SetupNavigation::page(navigation()); }
  std::optional<SetupStep> currentStep() const { return SetupNavigation::currentStep(navigation()); }
  bool installFailed() const { return SetupNavigation::installFailed(navigation()); }
  SetupStepState stepState(SetupStep step) const { return SetupNavigation::stepState(navigation(), step); }
  std::string primaryTitle() const { return SetupNavigation::primaryTitle(navigation()); }
  bool primaryEnabled() const { return SetupNavigation::primaryEnabled(navigation()); }
  double punctuationAddedGB() const;
  double downloadGB() const;
  std::string licenseText() const;

  SetupFlow& flow() { return flow_; }
  platform::Window& window() { return *window_; }
  const SetupWindowViews& views() const { return v_; }
  bool tryOnly() const { return tryOnly_; }
  bool checkAcknowledged() const { return checkAcknowledged_; }
  bool advancedOpen() const { return advancedOpen_; }
  bool detailsOpen() const { return detailsOpen_; }
  const std::optional<std::string>& agreeProblem() const { return agreeProblem_; }
  double memoryGB() const { return memoryGB_; }
  std::pair<bool, bool> permissionState() const;
  TypingConsent typingConsent() const;

  bool performAction(const std::string& action, platform::UIObject* sender) override;
  bool respondsToAction(const std::string& action) const override;

 private:
  SetupNavigationState navigation() const;
  bool punctuationOn() const;
  void later(double seconds, std::function<void()> block);

  // Building (setup_window_build.cpp).
  void buildWindow();
  void buildControls();
  std::shared_ptr<platform::View> buildHeader();
  void buildSidebar();
  std::shared_ptr<platform::View> buildCheckPage();
  std::shared_ptr<platform::View> buildAgreePage();
  std::shared_ptr<platform::View> buildInstallPage();
  std::shared_ptr<platform::View> buildDetailsGroup();
  std::shared_ptr<platform::View> buildPermissionsPage();
  void buildReadyView();
  std::shared_ptr<platform::View> buildEditionCard(const std::string& id);
  std::shared_ptr<platform::View> buildPunctuationCard();

  // Rendering (setup_window_render*.cpp).
  void renderSidebar();
  void renderFrame(Page current);
  void renderCheckPage();
  void renderCheck();
  void renderEditions();
  void renderAgreePage();
  void renderInstallPage();
  void renderPermissionsPage();
  void renderReadyPage();
  void renderDetails(Page current);

  SetupFlow& flow_;
  Hooks hooks_;
  platform::MachineFacts machine_;
  std::unique_ptr<platform::Window> window_;
  SetupWindowViews v_;
  ShortcutSpec shortcut_ = ShortcutSpec::rightCommand;
  double memoryGB_ = 0;
  bool advancedOpen_ = false;
  bool detailsOpen_ = false;
  bool checkAcknowledged_ = false;
  std::uint64_t activityShown_ = static_cast<std::uint64_t>(-1);
  bool tryOnly_ = false;
  std::optional<std::string> agreeProblem_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
