/*
 * Decides whether takes pause media and posts their follow-up work to the main queue, without
 * touching any player.
 */
#include "media/mac_dictation_media.h"

#include <utility>

namespace tavrin {

MacDictationMedia::MacDictationMedia(MacDictationMediaHooks hooks) : hooks_(std::move(hooks)) {}

void MacDictationMedia::end(bool /*wait*/, std::function<void()> afterMediaRelease) {
  // Calling an empty std::function throws, so a missing callback or hook ends here.
  if (!afterMediaRelease || !hooks_.postToMain) return;
  hooks_.postToMain(std::move(afterMediaRelease));
}

bool MacDictationMedia::pauseMediaEnabled(bool mediaControlCompiled, std::optional<bool> storedPauseMedia) {
  if (!mediaControlCompiled) return false;
  return storedPauseMedia.value_or(true);
}

}  // namespace tavrin
