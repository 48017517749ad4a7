/*
 * Runs the whole exchange in one call: a gate, a modal question, the gate again, then the removal.
 * Every path after a confirmed answer ends in one refresh of the controller's status, while a
 * refused start or a cancel leaves the status as it was.
 */
#include "controller/history_clearing.h"

#include <filesystem>

#include "controller/dictation.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "text/local_history.h"

namespace tavrin {

void clearLocalHistory(Dictation& controller) {
  if (!controller.canChangeSettings() || controller.isPreview()) return;
  platform::Alert alert;
  alert.messageText = "Clear local text history?";
  alert.informativeText =
      "This permanently deletes the saved history entries. Calibration and failed recordings are separate.";
  alert.addButton("Clear history");
  alert.addButton("Cancel");
  platform::Application::shared().activate();
  if (alert.runModal() != platform::ModalResponse::alertFirstButtonReturn) return;
  // Checked again: a take may have begun, or another dialog cleared it, while this one showed.
  if (!controller.canChangeSettings()) {
    controller.refresh("History not cleared", "Tavrin is busy · try again in a moment", StatusTone::problem);
    return;
  }
  std::error_code error;
  // The error test keeps a failed lookup apart from a missing file: when existence can't be
  // determined, the removal is still tried and its own result is reported.
  if (!std::filesystem::exists(controller.historyURL(), error) && !error) {
    controller.refresh("History already cleared", "Nothing was deleted", StatusTone::ready);
    return;
  }
  if (clearLocalHistoryFile(controller.historyURL(), controller.diag)) {
    controller.refresh("History couldn't be cleared", "Try again", StatusTone::problem);
    return;
  }
  controller.refresh("History cleared", "", StatusTone::ready);
}

}  // namespace tavrin
