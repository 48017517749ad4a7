// HistoryWindow: the local history window (the stored entries of the last 7
// days, newest first, read-only, with "Correct last…" when there is a last
// text) and the review of the last raw transcript (memory only). Both are
// modal panels; neither writes anything. The history opens only while
// settings may change and outside preview runs; a file that cannot be read
// (also a missing one) is logged and shown in the status line. Main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/diagnostics_log.h"
#include "foundation/status_sink.h"

namespace tavrin {

class HistoryWindow {
 public:
  static constexpr const char* title = "Local text history";
  static constexpr const char* message =
      "Private text only. History is not proof that a paste reached another app. Turning history off stops new "
      "entries; Clear removes stored entries.";
  static constexpr const char* rawTitle = "Last raw ASR transcript · memory only";

  struct Hooks {
    std::function<bool()> canChangeSettings;  // none: true
    std::function<bool()> previewOnly;        // none: false
    std::function<std::filesystem::path()> historyURL;
    std::function<std::string()> lastTranscript;  // none: empty
    std::function<void()> showCorrectLast;
    std::function<std::string()> rawReview;  // the last reply's raw text; none: empty
    StatusSink showStatus;
    std::function<double()> now;  // seconds since 1970; none: the wall clock
  };

  HistoryWindow(DiagnosticsLog& log, Hooks hooks);

  // Shows the history; false when it did not open (refused or unreadable).
  bool showLocalHistory();
  void reviewRaw();

 private:
  double now() const;

  DiagnosticsLog& log_;
  Hooks hooks_;
};

}  // namespace tavrin
