// CorrectLastPictures: the Correct-last window's two pictures for
// "--settings-snapshot DIR", per appearance: "<appearance>-correct-last"
// (editing a sample text) and "<appearance>-correct-last-saved" (after the
// save, with its outcome lines). The run is a preview, so the window is
// built but never shown and the learned pair goes to the preview's own
// corrections file. Main thread only.
#pragma once

#include <string>

#include "settings/settings_snapper.h"

namespace tavrin {

class AppAssembly;
class Dictation;

class CorrectLastPictures {
 public:
  static constexpr const char* sampleText = "I use cloud code every day, and the vemo vantle app is good.";
  static constexpr const char* fixedText = "I use Claude code every day, and the Tavrin app is good.";

  // A `SettingsSnapshot::ExtraPictures`: false (with the reason) when a picture was not written.
  static bool snap(Dictation& controller, AppAssembly& assembly, const SettingsSnapper& snapper,
                   const std::string& appearance, std::string& error);
};

}  // namespace tavrin
