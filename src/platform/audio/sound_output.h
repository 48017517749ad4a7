// SoundOutput: where sound players are heard. None is installed on the
// stand-in desktop, where a player's requests only reach its journal; the
// real desktop installs its sound server's for the run (`Installation`),
// before any player loads. A sound reaches the output decoded, once, when
// its player loads, so a play does no file or decoding work. The calls come
// from the main thread and return at once; the sound plays elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::platform {

class SoundOutput {
 public:
  // A whole sound, decoded: interleaved 32-bit float frames.
  struct Sound {
    std::string name;
    double sampleRate = 0;
    std::uint32_t channels = 0;
    std::vector<float> samples;
  };
  using Playback = std::uint64_t;

  virtual ~SoundOutput() = default;
  // Whether a play now would reach a speaker. Any thread.
  virtual bool canPlay() const = 0;
  // Starts `sound` at `volume` (0 to 1) from `fromSeconds` into it; nothing
  // when it cannot play now.
  virtual std::optional<Playback> play(std::shared_ptr<const Sound> sound, double volume, double fromSeconds) = 0;
  // Ends a playback; nothing when it has ended.
  virtual void stop(Playback playback) = 0;

  // The output players use (none: they only keep the journal).
  static SoundOutput* installed();

  // Makes `output` the installed one for its lifetime.
  class Installation {
   public:
    explicit Installation(SoundOutput& output);
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

   private:
    SoundOutput* previous_;
  };
};

}  // namespace tavrin::platform
