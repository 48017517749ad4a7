// RecoveryActions: what the user can do with kept recordings: the list of
// choices (the session-only recording first, then the store's newest first),
// the recovery panel from which one is retried, exported or discarded, the
// retry of the last kept recording from the status line, the count of
// recordings still waiting, and opening the recovery folders. A retry itself
// is the take's (`Hooks::startRetry`); this class decides whether one may
// start. Discard removes a recording only after the second confirmation and
// only through the store's checked removal. Each answer is checked again when
// its dialog closes: a recording gone meanwhile is said, not acted on. Main
// thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/recovery_state.h"
#include "foundation/diagnostics_log.h"
#include "foundation/status_sink.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/ui/alert.h"
#include "platform/ui/popup_button.h"

namespace tavrin {

class RecoveryActions {
 public:
  using Path = std::filesystem::path;

  struct Context {
    DiagnosticsLog& log;
    platform::Clock& clock;
    RecoveryState& recovery;
    platform::Preferences& preferences;
    Path root;  // the recovery store this run uses
  };

  struct Hooks {
    StatusSink showStatus;
    std::function<bool()> canChangeSettings;     // none: true
    std::function<bool()> preview;               // none: false
    std::function<bool()> systemSuspended;       // none: false
    std::function<bool()> memoryPressureActive;  // none: false
    // Turns the recording into the current take and sends it (none: nothing happens).
    std::function<void(const Path&)> startRetry;
  };

  struct Panel {
    std::shared_ptr<platform::Alert> alert;
    std::shared_ptr<platform::PopUpButton> popUp;
  };

  static constexpr const char* unavailableForDiscard = "Recording is not available for Discard";

  RecoveryActions(Context context, Hooks hooks);

  std::vector<Path> recoveryChoices() const;
  std::optional<Path> lastSavedRecoveryChoice() const;
  int unresolvedRecoveryCount() const;
  // The panel, built but not shown.
  Panel recoveryPanel(const std::vector<Path>& choices) const;
  // A pop-up row: "2. Saved locally · 1.3 MB · WAV".
  static std::string choiceTitle(std::size_t row, const Path& audio, bool sessionOnly);

  void manageFailedAudio();
  void retryLastSavedAudio();
  void retryFailedAudio(const Path& audio);
  // Throws DomainError.
  void discardFailedAudio(const Path& audio);
  // Copies the recording to `destination` atomically; throws DomainError.
  static void exportFailedAudio(const Path& audio, const Path& destination);
  void showRecoveredAudio();
  void showEmergencyAudio();
  // Whether "Failed recording recovery…" may open now.
  bool canManage() const;

 private:
  bool mayAct() const;
  bool stillThere(const Path& audio) const;
  bool isChoice(const Path& audio) const;
  void exportChosen(const Path& audio);
  void discardChosen(const Path& audio);
  void show(const std::string& headline, const std::string& hint, StatusTone tone) const;

  Context context_;
  Hooks hooks_;
};

}  // namespace tavrin
