// SoundPlayer: a short sound loaded from a file, played on request. Nothing
// reaches a speaker on this platform: the player checks that the file is a
// sound it could play (libsndfile reads it) and records every request
// (load, prepare, play from a time, pause) in a process-wide journal that
// tests read. Main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
  static Result<std::unique_ptr<SoundPlayer>> contentsOf(const std::filesystem::path& path);

  double volume = 1.0;
  double duration() const { return duration_; }
  double currentTime() const { return currentTime_; }
  void setCurrentTime(double seconds) { currentTime_ = seconds; }
  bool isPlaying() const { return playing_; }
  bool prepareToPlay();
  bool play();
  void pause();

  // The journal of every player's requests, oldest first.
  static std::vector<SoundRequest> journal();
  static void clearJournal();

 private:
  SoundPlayer(std::string name, double duration) : name_(std::move(name)), duration_(duration) {}
  std::string name_;
  double duration_ = 0;
  double currentTime_ = 0;
  bool playing_ = false;
};

}  // namespace tavrin::platform
