/*
 * Puts a sample transcript in place of the last one, photographs the correct-last window before
 * and after a save, then puts the old transcript back. The result is true only when the second
 * picture was written, which is tried only after the first succeeded.
 */
#include "selftest/settings/correct_last_pictures.h"

#include "app/app_assembly.h"
#include "controller/dictation.h"

namespace tavrin {

bool CorrectLastPictures::snap(Dictation& controller, AppAssembly& assembly, const SettingsSnapper& snapper,
                               const std::string& appearance, std::string& error) {
  const std::string kept = controller.take.lastTranscript();
  controller.take.setLastTranscript(sampleText);
  CorrectLastWindow& correctLast = assembly.textWindows().correctLast();
  correctLast.showCorrectLast();
  bool written = false;
  if (!correctLast.window() || !correctLast.field()) {
    error = "the correct-last window was not built";
  } else if (snapper.snapWindow(*correctLast.window(), appearance + "-correct-last", error)) {
    correctLast.field()->userDidEdit(fixedText);
    correctLast.saveCorrectLast();
    written = snapper.snapWindow(*correctLast.window(), appearance + "-correct-last-saved", error);
  }
  // Cancelled on failure paths too, before the old transcript returns.
  if (correctLast.window()) correctLast.cancelCorrectLast();
  controller.take.setLastTranscript(kept);
  return written;
}

}  // namespace tavrin
