/*
 * Builds the correction and history windows with hooks that read the controller's state at the
 * time of each call, so a changed setting or a newer transcript is seen without rebuilding.
 * Construction only prepares the windows; wire then makes them reachable from the controller. The
 * slots refer to the window objects directly, so this object must outlive their use.
 */
#include "app/text_windows_wiring.h"

#include <chrono>

#include "controller/dictation.h"

namespace tavrin {

TextWindowsWiring::TextWindowsWiring(Dictation& controller, CorrectionOutcomes& outcomes) : controller_(controller) {
  CorrectLastWindow::Hooks correct;
  correct.lastTranscript = [&controller] { return controller.take.lastTranscript(); };
  correct.previewOnly = [&controller] { return controller.isPreview(); };
  correctLast_ = std::make_unique<CorrectLastWindow>(outcomes, std::move(correct));

  HistoryWindow::Hooks history;
  history.canChangeSettings = [&controller] { return controller.canChangeSettings(); };
  history.previewOnly = [&controller] { return controller.isPreview(); };
  history.historyURL = [&controller] { return controller.historyURL(); };
  history.lastTranscript = [&controller] { return controller.take.lastTranscript(); };
  // Goes through this object when called, so both windows' ways to a correction lead to the same
  // CorrectLastWindow.
  history.showCorrectLast = [this] { correctLast_->showCorrectLast(); };
  history.rawReview = [&controller] { return controller.take.rawReview(); };
  history.showStatus = [&controller](const std::string& headline, const std::string& hint, StatusTone tone,
                                     const std::optional<std::string>& action) {
    controller.refresh(headline, hint, tone, action);
  };
  history.now = [&controller] {
    // Converts the wall clock to fractional seconds since its epoch: 1500 ms becomes 1.5.
    return std::chrono::duration<double>(controller.clock().wallNow().time_since_epoch()).count();
  };
  history_ = std::make_unique<HistoryWindow>(controller.diag, std::move(history));
}

void TextWindowsWiring::wire() {
  auto& windows = controller_.services.windows;
  CorrectLastWindow& correctLast = *correctLast_;
  HistoryWindow& history = *history_;
  windows.showCorrectLast = [&correctLast] { correctLast.showCorrectLast(); };
  windows.showLocalHistory = [&history] { history.showLocalHistory(); };
  controller_.registerAction("reviewRaw", [&history] { history.reviewRaw(); });
}

}  // namespace tavrin
