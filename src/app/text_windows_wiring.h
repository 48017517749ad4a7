// TextWindowsWiring: the Correct-last window and the local history window as
// the composition root builds them, behind the controller's window services
// ("Correct last…" and "History" from the status menu, the quick controls and
// the settings window) and the "reviewRaw" action. The corrections come from
// the settings pages' `CorrectionOutcomes`, so a saved correction shows in
// the Vocabulary page's list at once. The controller only calls its window
// slots; it never sees these classes. Lives as long as the assembly; main
// thread only.
#pragma once

#include <memory>

#include "text/correction_outcomes.h"
#include "text/ui/correct_last_window.h"
#include "text/ui/history_window.h"

namespace tavrin {

class Dictation;

class TextWindowsWiring {
 public:
  TextWindowsWiring(Dictation& controller, CorrectionOutcomes& outcomes);
  TextWindowsWiring(const TextWindowsWiring&) = delete;
  TextWindowsWiring& operator=(const TextWindowsWiring&) = delete;

  // Fills the controller's window services and registers the raw review.
  void wire();

  CorrectLastWindow& correctLast() { return *correctLast_; }
  HistoryWindow& history() { return *history_; }

 private:
  Dictation& controller_;
  std::unique_ptr<CorrectLastWindow> correctLast_;
  std::unique_ptr<HistoryWindow> history_;
};

}  // namespace tavrin
