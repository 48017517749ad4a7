// CalibrationArming: the Advanced page's three calibration actions. Arming
// asks, in two modal alerts, which passage the next take reads (a fixture of
// the acceptance set or the user's own, typed in an accessory view) and arms
// one sample; arming again disarms. What is confirmed is checked again when
// each dialog closes: a take running or a sample armed meanwhile arms nothing. Show reveals the last saved sample; trash
// moves it to the Trash, but only when it is a direct child of the
// calibration root. Receives the controller's side as hooks. Main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "foundation/status_sink.h"
#include "models/calibration_samples.h"

namespace tavrin {

struct AcceptanceFixture {
  std::string kind;  // the dialog's title, "Acceptance sample" when none
  std::optional<std::string> id;
  std::optional<std::string> reference;
};

class CalibrationArming {
 public:
  struct Hooks {
    std::function<bool()> canChangeSettings;
    std::function<bool()> preview;
    std::function<bool()> takeBusy;              // recording or a take in flight
    std::function<bool()> armed;
    std::function<void(bool)> setArmed;
    std::function<void(const std::string& label, const std::string& reference)> setPassage;
    std::function<void()> markArmedOutcome;
    std::function<std::string()> shortcutTitle;  // "Right Command"
    std::function<std::string()> tapPhraseLower;
    StatusSink showStatus;
  };

  CalibrationArming(CalibrationSamples& samples, std::filesystem::path acceptanceSet,
                    std::filesystem::path trashRoot, DiagnosticsLog& log, Hooks hooks);

  void arm();
  void show();
  void trash();

  static std::vector<AcceptanceFixture> fixtures(const std::filesystem::path& acceptanceSet);

 private:
  void status(const std::string& headline, const std::string& hint, StatusTone tone);
  bool stillArmable();

  CalibrationSamples& samples_;
  std::filesystem::path acceptanceSet_;
  std::filesystem::path trashRoot_;
  DiagnosticsLog& log_;
  Hooks hooks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
