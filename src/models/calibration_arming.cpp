/*
 * Runs the calibration actions of arming, showing and trashing a sample, and reaches the rest of
 * the application through hooks. Arming collects a label and a passage in two dialogs, hands them
 * over with setPassage, and sets the armed flag after the second confirmation. Its gates are asked
 * before the first dialog and again after each confirmed one, since the state can move while a
 * dialog is open. Trashing checks the saved path first, then moves the folder asynchronously and
 * ignores the result if this object is gone by then.
 */
#include "models/calibration_arming.h"

#include "setup/engine_document.h"
#include "platform/desktop/trash.h"
#include "platform/desktop/workspace.h"
#include "platform/system_words.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "platform/ui/popup_button.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

namespace tavrin {

namespace fs = std::filesystem;

CalibrationArming::CalibrationArming(CalibrationSamples& samples, fs::path acceptanceSet, fs::path trashRoot,
                                     DiagnosticsLog& log, Hooks hooks)
    : samples_(samples),
      acceptanceSet_(std::move(acceptanceSet)),
      trashRoot_(std::move(trashRoot)),
      log_(log),
      hooks_(std::move(hooks)) {}

// Reads the acceptance set anew on each call. A document that can't be read as an object, or one
// with no "fixtures" array, gives an empty list, and the dialog then offers only the custom
// passage.
std::vector<AcceptanceFixture> CalibrationArming::fixtures(const fs::path& acceptanceSet) {
  std::vector<AcceptanceFixture> result;
  const auto document = EngineDocument::readObject(acceptanceSet);
  const platform::Json* list = document ? platform::jsonArray(*document, "fixtures") : nullptr;
  if (!list) return result;
  for (const auto& fixture : *list) {
    // Entries that are not objects are dropped, so a position in the result can differ from the
    // one in the file: of [object, 7, object] the last one ends up at index 1.
    if (!fixture.is_object()) continue;
    result.push_back({platform::jsonString(fixture, "kind").value_or("Acceptance sample"),
                      platform::jsonString(fixture, "id"), platform::jsonString(fixture, "reference")});
  }
  return result;
}

void CalibrationArming::status(const std::string& headline, const std::string& hint, StatusTone tone) {
  if (hooks_.showStatus) hooks_.showStatus(headline, hint, tone, std::nullopt);
}

// The dialogs are modal, the shortcut is not: a take may have started, or a
// sample been armed, while one showed.
bool CalibrationArming::stillArmable() {
  // A missing takeBusy hook counts as "not busy", while a missing canChangeSettings hook below
  // counts as a refusal.
  if (hooks_.takeBusy && hooks_.takeBusy()) {
    status("Calibration sample not armed", "A take is running · arm it again once it ends", StatusTone::problem);
    return false;
  }
  if (!(hooks_.canChangeSettings && hooks_.canChangeSettings())) {
    status("Calibration sample not armed", "Settings can't change right now", StatusTone::problem);
    return false;
  }
  // Stopping here also keeps the passage of the sample armed meanwhile: after the first dialog,
  // arm() returns before it would call setPassage with another one.
  if (hooks_.armed && hooks_.armed()) {
    status("Calibration sample already armed", "Only one is recorded at a time", StatusTone::ready);
    return false;
  }
  return true;
}

void CalibrationArming::arm() {
  const bool gate = hooks_.canChangeSettings && hooks_.canChangeSettings();
  if (!gate || (hooks_.preview && hooks_.preview())) return;
  // Disarming comes before the takeBusy test, so a sample can be turned off during a take as long
  // as settings may change. It needs no dialog.
  if (hooks_.armed && hooks_.armed()) {
    hooks_.setArmed(false);
    log_.log(DiagnosticLevel::info, "settings", "change",
             {{"key", DiagnosticValue::s("calibrationArmed")}, {"value", DiagnosticValue::b(false)}});
    return status("Calibration sample off", "Normal recordings are deleted after use", StatusTone::ready);
  }
  if (hooks_.takeBusy && hooks_.takeBusy()) return;
  const std::string shortcut = hooks_.shortcutTitle ? hooks_.shortcutTitle() : "the shortcut";
  // Loaded once and used both for the popup rows and for the lookup after the dialog, so a change
  // to the file while the dialog shows can't shift the choice.
  const auto fixtures = CalibrationArming::fixtures(acceptanceSet_);

  auto accessory = std::make_shared<platform::View>(platform::Rect(0, 0, 520, 180));
  auto popup = std::make_shared<platform::PopUpButton>(platform::Rect(0, 150, 520, 26));
  // Row 0 is the custom passage, which puts fixture i at row i + 1. Adding another fixed row would
  // break the lookup below.
  popup->addItem("Custom passage · type below");
  for (const auto& fixture : fixtures) popup->addItem(fixture.kind);
  auto passage = platform::TextField::textFieldWithString("");
  passage->setFrame(platform::Rect(0, 0, 520, 140));
  passage->setPlaceholderString("Enter the passage you intend to say (unconfirmed until reviewed)");
  accessory->addSubview(popup);
  accessory->addSubview(passage);

  platform::Alert first;
  first.messageText = "Retain one named acceptance recording?";
  first.informativeText = platform::SystemWords::say(
      "Choose a held-out category or custom passage. Tap " + shortcut +
      " yourself to start and stop (30s cap). This explicitly retained audio, raw/final outputs and unconfirmed "
      "reference stay privately on this Mac. Nothing is pasted or sent. Correct and confirm the actual words before "
      "scoring. Successful recording audio is temporary; failed-audio recovery follows its separate setting.");
  first.accessoryView = accessory;
  first.addButton("Arm next recording");
  first.addButton("Cancel");
  platform::Application::shared().activate();
  // stillArmable() runs only when the first button was chosen, so a plain cancel ends without a
  // status message.
  if (first.runModal() != platform::ModalResponse::alertFirstButtonReturn || !stillArmable()) return;

  std::string label = "custom";
  std::string reference = passage->stringValue();
  const int chosen = popup->indexOfSelectedItem();
  // Row 2 of three fixtures passes the check and reads fixtures[1]. Row 0 or a negative index
  // keeps "custom" and the typed text.
  if (chosen > 0 && static_cast<std::size_t>(chosen) <= fixtures.size()) {
    const auto& fixture = fixtures[static_cast<std::size_t>(chosen - 1)];
    label = fixture.id.value_or("custom");
    // A fixture without a reference keeps its own label but takes whatever was typed in the
    // passage field.
    if (fixture.reference) reference = *fixture.reference;
  }
  if (hooks_.setPassage) hooks_.setPassage(label, reference);

  platform::Alert second;
  second.messageText = "Read this after tapping " + shortcut;
  second.informativeText = reference.empty() ? "Speak naturally. Add a corrected reference after recording." : reference;
  second.addButton("Ready · arm recording");
  second.addButton("Cancel");
  platform::Application::shared().activate();
  // The passage has already been handed over by now, so cancelling here leaves it set with nothing
  // armed.
  if (second.runModal() != platform::ModalResponse::alertFirstButtonReturn || !stillArmable()) return;
  hooks_.setArmed(true);
  log_.log(DiagnosticLevel::info, "settings", "change",
           {{"key", DiagnosticValue::s("calibrationArmed")}, {"value", DiagnosticValue::b(true)}});
  if (hooks_.markArmedOutcome) hooks_.markArmedOutcome();
  status("Calibration sample armed",
         label + " · " + (hooks_.tapPhraseLower ? hooks_.tapPhraseLower() : std::string("tap")) + " to record",
         StatusTone::busy);
}

void CalibrationArming::show() {
  const auto saved = samples_.savedCalibration();
  if (!saved) return;
  platform::Workspace::shared().activateFileViewerSelecting({fs::path(*saved)});
}

void CalibrationArming::trash() {
  const bool gate = hooks_.canChangeSettings && hooks_.canChangeSettings();
  if (!gate || (hooks_.preview && hooks_.preview())) return;
  const auto saved = samples_.savedCalibration();
  if (!saved) return;
  // The saved path comes from the preferences, so it is checked against the calibration root
  // before anything is moved.
  const auto target = CalibrationSamples::trashTarget(samples_.root(), *saved);
  if (!target) {
    log_.log(DiagnosticLevel::warn, "calibration", "trash-failed",
             {{"error", DiagnosticValue::s("not a calibration sample folder")}});
    return status("Couldn't move it to Trash", "Try again", StatusTone::problem);
  }
  // alive_ is held only weakly, so once this object is destroyed the lock fails and the callback
  // returns before it touches any member.
  std::weak_ptr<bool> alive = alive_;
  platform::Trash(trashRoot_).moveAsync(*target, [this, alive](const platform::Result<fs::path>& moved) {
    const auto live = alive.lock();
    if (!live || !*live) return;
    if (moved) {
      // The saved name is forgotten only after a successful move. After a failure it stays, and
      // the action can be tried again.
      samples_.forgetSaved();
      return status("Calibration sample moved to Trash", "", StatusTone::ready);
    }
    log_.log(DiagnosticLevel::warn, "calibration", "trash-failed",
             {{"error", DiagnosticValue::s(DiagnosticsLog::redact(moved.error().message))}});
    status("Couldn't move it to Trash", "Try again", StatusTone::problem);
  });
}

}  // namespace tavrin
