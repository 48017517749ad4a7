// DictationCues: the start and stop sounds of a take, loaded once from the
// bundle's resources "Start.wav" and "Stop.wav". A missing or unreadable
// file leaves that cue silent (one system note at load). Starting one cue
// pauses the other so they never overlap. Ready when both loaded and both can
// be heard now (the sound server may come and go). Main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/audio/sound_player.h"

namespace tavrin {

class DictationCues {
 public:
  // Finds "<name>.wav" among the resources; nothing when it is missing.
  using ResourceLookup = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

  explicit DictationCues(const ResourceLookup& lookup);
  // The main bundle's resources.
  DictationCues();

  bool ready() const { return start_ && stop_ && start_->canPlay() && stop_->canPlay(); }
  enum class Cue { start, stop };
  void play(Cue cue);

 private:
  static std::unique_ptr<platform::SoundPlayer> load(const ResourceLookup& lookup, std::string_view name);
  std::unique_ptr<platform::SoundPlayer> start_;
  std::unique_ptr<platform::SoundPlayer> stop_;
};

}  // namespace tavrin
