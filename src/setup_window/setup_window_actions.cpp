// SetupWindowController: what the window's buttons, links, cards and the two
// permission cards do, the licence dialog, and the practice field's entry
// points. Actions the state does not allow do nothing and do not redraw.
#include "platform/desktop/permissions.h"
#include "platform/desktop/settings_pages.h"
#include "platform/desktop/workspace.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "setup_window/setup_window_controller.h"

namespace tavrin {

void SetupWindowController::primary() {
  // The practice-only page comes first because the flow's phase has no say there; tryOnly_ stays
  // set until present() clears it.
  if (tryOnly_) {
    window_->orderOut();
    render();
    return;
  }
  const SetupPhase phase = flow_.phase();
  // The check page also stands for the licence phase until the user has acknowledged the result,
  // so both cases share this branch.
  if (phase == SetupPhase::check || (phase == SetupPhase::license && !checkAcknowledged_)) {
    if (flow_.running()) return;
    // A finished check needs only the flag to move on to the agree page. Anything else, such as a
    // failed check, starts the check again.
    if (flow_.state(SetupPhase::check) == SetupStepState::done && phase == SetupPhase::license) {
      checkAcknowledged_ = true;
    } else {
      checkAcknowledged_ = false;
      flow_.start();
    }
    render();
    return;
  }
  if (phase == SetupPhase::license) {
    if (flow_.running() || flow_.probing()) return;
    std::optional<std::string> token;
    // The token is copied before the field is emptied on the next line; with the advanced group
    // closed, no token is passed at all.
    if (advancedOpen_) token = v_.tokenField->stringValue();
    v_.tokenField->setStringValue("");
    if (flow_.isLite()) token.reset();  // Lite always uses the mirror
    agreeProblem_ = flow_.install(true, punctuationOn(), token);
    render();
    return;
  }
  if (phase == SetupPhase::engine || phase == SetupPhase::model || phase == SetupPhase::config) {
    if (installFailed() || flow_.paused()) {
      // Paused is tested first, so a download that counts as both paused and failed is resumed
      // rather than retried. While neither holds, the same button cancels.
      if (flow_.paused()) {
        flow_.resumeDownload();
      } else {
        flow_.retry();
      }
      // A failed or paused direct download goes back to the agree page for a new token.
      if (flow_.phase() == SetupPhase::license && flow_.useVuduva()) advancedOpen_ = true;
    } else {
      flow_.cancelDownload();
    }
    render();
    return;
  }
  if (phase == SetupPhase::permissions) {
    if (!primaryEnabled()) return;
    flow_.continuePermissions();
    render();
    return;
  }
  window_->orderOut();
  render();
}

void SetupWindowController::back() {
  // Going back only withdraws the acknowledgement. The flow stays in its licence phase with the
  // check done, so the next primary() returns to the agree page without a new check.
  if (tryOnly_ || flow_.phase() != SetupPhase::license || !checkAcknowledged_ || flow_.running()) return;
  checkAcknowledged_ = false;
  advancedOpen_ = false;
  v_.tokenField->setStringValue("");
  agreeProblem_.reset();
  render();
}

void SetupWindowController::toggleAdvanced() {
  if (flow_.running() || flow_.probing()) return;
  advancedOpen_ = !advancedOpen_;
  if (!advancedOpen_) v_.tokenField->setStringValue("");
  render();
}

void SetupWindowController::toggleDetails() {
  detailsOpen_ = !detailsOpen_;
  render();
}

void SetupWindowController::editionClicked(platform::View* sender) {
  if (sender == nullptr || sender->identifier().empty()) return;
  std::string id = sender->identifier();
  const std::string prefix = "edition-";
  // Cuts out each occurrence of the prefix, so "edition-lite" becomes "lite". Every pass shortens
  // id, which ends the loop.
  for (std::size_t at = id.find(prefix); at != std::string::npos; at = id.find(prefix)) id.erase(at, prefix.size());
  if (flow_.chooseEdition(id)) render();
}

void SetupWindowController::cancelDownload() {
  flow_.cancelDownload();
  render();
}

void SetupWindowController::openModelPage() {
  if (std::optional<std::string> address = SetupWindowTexts::openableLicenseAddress(SetupFlow::modelPage)) {
    platform::Workspace::shared().openURL(*address);
  }
}

void SetupWindowController::exportDiagnostics() {
  if (hooks_.exportDiagnostics) hooks_.exportDiagnostics();
}

void SetupWindowController::allowMicrophone() {
  platform::MicrophonePermission& permission = platform::MicrophonePermission::shared();
  // The system asks for the microphone only while the status is undetermined; after an answer, a
  // change has to be made in the settings page.
  if (permission.status() != platform::MicrophoneAuthorization::notDetermined) {
    platform::SettingsPages::open(platform::SettingsPage::microphone);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // The reply may come on another thread and after this controller is gone. The hop to the main
  // queue comes first, so the alive check and render() run on the same thread as the destructor.
  permission.requestAccess([this, alive](bool) {
    platform::mainQueue().async([this, alive] {
      if (auto held = alive.lock(); held && *held) render();
    });
  });
}

void SetupWindowController::openAccessibility() {
  platform::AccessibilityTrust::shared().isProcessTrustedWithPrompt(true);
  platform::SettingsPages::open(platform::SettingsPage::accessibility);
  std::weak_ptr<bool> alive = alive_;
  // The grant is made outside this window and gives no callback here, so the page is redrawn once
  // after two seconds.
  later(2.0, [this, alive] {
    if (auto held = alive.lock(); held && *held) render();
  });
}

void SetupWindowController::askTypingConsentAgain() {
  if (hooks_.askTypingConsentAgain) hooks_.askTypingConsentAgain();
  render();
}

void SetupWindowController::openLicense() {
  platform::Alert alert;
  alert.messageText = "Model licence";
  alert.informativeText = flow_.isLite() ? "Apache License 2.0" : "Indic Open Model License v1.0";
  auto text = std::make_shared<platform::TextView>();
  text->isEditable = false;
  text->font = platform::Font::system(12);
  text->setString(licenseText());
  auto scroll = std::make_shared<platform::ScrollView>(platform::Rect(0, 0, 460, 260));
  scroll->setDocumentView(text);
  alert.accessoryView = scroll;
  alert.addButton("Close");
  alert.addButton("Open full licence online");
  std::weak_ptr<bool> alive = alive_;
  auto answer = [this, alive](int response) {
    auto held = alive.lock();
    // The second button is "Open full licence online"; the order of the addButton() calls above
    // decides this. Sheet and modal dialog share this handler.
    if (!held || !*held || response != platform::ModalResponse::alertSecondButtonReturn) return;
    openLicenseOnline();
  };
  // A sheet needs a visible window to hang from; otherwise the alert runs on its own and blocks
  // until answered.
  if (window_->isVisible()) {
    alert.beginSheetModal(window_.get(), answer);
  } else {
    answer(alert.runModal());
  }
}

void SetupWindowController::openLicenseOnline() {
  if (std::optional<std::string> address = SetupWindowTexts::openableLicenseAddress(flow_.license().url)) {
    platform::Workspace::shared().openURL(*address);
  }
}

bool SetupWindowController::acceptsPractice() const {
  // Practice text is accepted only on the ready page, with this window key and the field being
  // edited, so dictation meant for another place is not taken in.
  if (page() != Page::ready) return false;
  if (platform::Application::shared().keyWindow() != window_.get() || !window_->isKeyWindow()) return false;
  return v_.tryField->isBeingEdited();
}

void SetupWindowController::insertPractice(const std::string& text) { v_.tryField->insertPractice(text); }

void SetupWindowController::presentTryPage(bool show) {
  // Set before render() so that the page is drawn in practice mode. With show false the page is
  // only prepared and the window is not brought forward.
  tryOnly_ = true;
  render();
  if (!show) return;
  platform::Application::shared().activate();
  // Centres a hidden window only, so one the user has moved while open keeps its place.
  if (!window_->isVisible()) window_->center();
  window_->makeKeyAndOrderFront();
  // Focus is given before the caret moves to the end, so new text follows what the field already
  // holds.
  window_->makeFirstResponder(v_.tryField.get());
  v_.tryField->editor().moveToEnd();
}

}  // namespace tavrin
