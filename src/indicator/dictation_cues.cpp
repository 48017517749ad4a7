/*
 * Loads both sounds at construction and plays one on request. A sound that fails at lookup,
 * opening or preparation is left as a null player, which makes ready() false and which play()
 * passes over. Failures become system notes, so a caller has no error to handle.
 */
#include "indicator/dictation_cues.h"

#include <string>

#include "foundation/diagnostics_log.h"
#include "platform/bundle.h"

namespace tavrin {

DictationCues::DictationCues(const ResourceLookup& lookup)
    : start_(load(lookup, "Start")), stop_(load(lookup, "Stop")) {}

DictationCues::DictationCues()
    : DictationCues([](std::string_view name) { return platform::Bundle::main().pathForResource(name, "wav"); }) {}

std::unique_ptr<platform::SoundPlayer> DictationCues::load(const ResourceLookup& lookup, std::string_view name) {
  // A string_view need not end in a zero character, so this copy supplies the text for %s.
  const std::string text(name);
  std::optional<std::filesystem::path> path = lookup(name);
  if (!path) {
    systemNote("Dictation cue missing from app resources: %s.wav", text.c_str());
    return nullptr;
  }
  auto player = platform::SoundPlayer::contentsOf(*path);
  if (!player.ok()) {
    systemNote("Dictation cue could not load %s: %s", path->c_str(), player.error().message.c_str());
    return nullptr;
  }
  std::unique_ptr<platform::SoundPlayer> loaded = std::move(player).value();
  loaded->setVolume(1.0);
  if (!loaded->prepareToPlay()) {
    systemNote("Dictation cue could not prepare: %s", path->c_str());
    return nullptr;
  }
  return loaded;
}

void DictationCues::play(Cue cue) {
  platform::SoundPlayer* other = cue == Cue::start ? stop_.get() : start_.get();
  platform::SoundPlayer* wanted = cue == Cue::start ? start_.get() : stop_.get();
  // Done before the null check, so the other cue falls silent even when the wanted one never
  // loaded.
  if (other) other->pause();
  if (!wanted) return;
  // Rewinds, so a cue that was paused midway or is still playing starts from its beginning.
  wanted->setCurrentTime(0);
  if (!wanted->play()) systemNote("Dictation cue playback failed: %s", cue == Cue::start ? "Start" : "Stop");
}

}  // namespace tavrin
