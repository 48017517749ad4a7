// SoundPlayer: a short sound loaded from a file, played on request. The file
// is read and decoded whole when the player loads (libsndfile), so a play
// starts at once. Every request (load, prepare, play from a time, pause) goes
// to a process-wide journal that tests read; where a sound output is
// installed (the real desktop's sound server) the sound is also heard there,
// else the journal is all there is. Main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/sound_output.h"
#include "platform/result.h"

namespace tavrin::platform {

struct SoundRequest {
  enum class Kind { load, prepare, play, pause };
  Kind kind;
  // The file's name without folder, e.g. "Start.wav".
  std::string sound;
  // Play: the time it starts from.
  double fromTime = 0;
  bool operator==(const SoundRequest&) const = default;
};

class SoundPlayer {
 public:
  // Fails with the sound library's reason when the file is no readable sound.
  // Plays through the output installed now, if any.
  static Result<std::unique_ptr<SoundPlayer>> contentsOf(const std::filesystem::path& path);

  double volume() const { return volume_; }
  // Clamped to 0...1.
  void setVolume(double volume);
  double duration() const { return duration_; }
  double currentTime() const { return currentTime_; }
  void setCurrentTime(double seconds) { currentTime_ = seconds; }
  bool isPlaying() const { return playing_; }
  // Whether a play now would be heard (always, without an output).
  bool canPlay() const;
  bool prepareToPlay();
  // False when the output cannot play now.
  bool play();
  void pause();

  // The journal of every player's requests, oldest first.
  static std::vector<SoundRequest> journal();
  static void clearJournal();

 private:
  SoundPlayer(std::shared_ptr<const SoundOutput::Sound> sound, double duration, SoundOutput* output)
      : sound_(std::move(sound)), duration_(duration), output_(output) {}
  std::shared_ptr<const SoundOutput::Sound> sound_;
  double duration_ = 0;
  SoundOutput* output_;
  double volume_ = 1.0;
  double currentTime_ = 0;
  bool playing_ = false;
  std::optional<SoundOutput::Playback> playback_;
};

}  // namespace tavrin::platform
