#include "controller/history_clearing.h"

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
  if (clearLocalHistoryFile(controller.historyURL(), controller.diag)) {
    controller.refresh("History couldn't be cleared", "Try again", StatusTone::problem);
    return;
  }
  controller.refresh("History cleared", "", StatusTone::ready);
}

}  // namespace tavrin
