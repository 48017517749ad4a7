/*
 * Reads the history file when asked and shows it as a read-only listing in a modal alert, with a
 * second alert for the raw text review. State and follow-up actions come in through hooks, most of
 * which may be unset.
 */
#include "text/ui/history_window.h"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "text/local_history.h"
#include "text/local_history_listing.h"
#include "text/ui/text_panels.h"

namespace tavrin {

HistoryWindow::HistoryWindow(DiagnosticsLog& log, Hooks hooks) : log_(log), hooks_(std::move(hooks)) {}

double HistoryWindow::now() const {
  if (hooks_.now) return hooks_.now();
  // Seconds since the Unix epoch, with fractions.
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool HistoryWindow::showLocalHistory() {
  if (hooks_.canChangeSettings && !hooks_.canChangeSettings()) return false;
  if (hooks_.previewOnly && hooks_.previewOnly()) return false;
  LocalHistoryDocument document;
  try {
    // Thrown inside the try so that a missing hook takes the same path as an unreadable file: one
    // log entry and one status message.
    if (!hooks_.historyURL) throw std::runtime_error("No history file");
    document = readLocalHistory(hooks_.historyURL());
  } catch (const std::exception& failure) {
    log_.log(DiagnosticLevel::warn, "history", "open-failed", {{"error", DiagnosticValue::s(failure.what())}});
    if (hooks_.showStatus) hooks_.showStatus("History couldn't open", "Try again", StatusTone::problem, std::nullopt);
    return false;
  }
  auto panel = TextPanels::build(title, message, LocalHistoryListing::text(document, now()),
                                 TextPanels::Editing::readOnly);
  panel.alert->addButton("Close");
  const std::string last = hooks_.lastTranscript ? hooks_.lastTranscript() : std::string();
  // Added only when there is a text to correct, and after Close, which makes it the second button
  // that the answer is compared with below.
  if (!last.empty()) panel.alert->addButton("Correct last…");
  platform::Application::shared().activate();
  // Blocks until the alert is dismissed, so showCorrectLast opens its window after the history has
  // gone.
  const int answer = panel.alert->runModal();
  if (answer == platform::ModalResponse::alertSecondButtonReturn && !last.empty() && hooks_.showCorrectLast) {
    hooks_.showCorrectLast();
  }
  return true;
}

void HistoryWindow::reviewRaw() {
  platform::Alert alert;
  alert.messageText = rawTitle;
  alert.informativeText = hooks_.rawReview ? hooks_.rawReview() : std::string();
  alert.addButton("Close");
  platform::Application::shared().activate();
  alert.runModal();
}

}  // namespace tavrin
