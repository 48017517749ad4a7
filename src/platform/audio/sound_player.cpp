/*
 * Decodes a file into shared interleaved samples, then turns requests into journal entries and,
 * where there is an output, into calls on it. The output is looked up once at load, so a later
 * installation does not reach existing players, and the output must outlive those that hold it.
 * Play and pause are journalled before the output is asked, so a refused play is still recorded.
 * One mutex guards the journal for the whole process.
 */
#include "platform/audio/sound_player.h"

#include <algorithm>
#include <mutex>

#include "platform/audio/audio_file.h"
#include "platform/audio/audio_format.h"

namespace tavrin::platform {
namespace {

// A player holds its whole sound in memory: cues and alerts, not music.
constexpr double kLongestSoundSeconds = 10;

struct Journal {
  std::mutex lock;
  std::vector<SoundRequest> requests;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
Journal& journalStore() {
  static Journal journal;
  return journal;
}

void record(SoundRequest request) {
  Journal& j = journalStore();
  std::lock_guard guard(j.lock);
  j.requests.push_back(std::move(request));
}

}  // namespace

Result<std::unique_ptr<SoundPlayer>> SoundPlayer::contentsOf(const std::filesystem::path& path) {
  auto opened = AudioFileReader::open(path);
  if (!opened.ok()) return opened.error();
  AudioFileReader& reader = *opened.value();
  const AudioFormat& format = reader.processingFormat();
  // Checked before any decoding. At 44100 Hz the limit is 441000 frames; one more is refused.
  if (reader.length() > kLongestSoundSeconds * format.sampleRate) {
    return audioError(AudioErrorCode::unusableFormat, "the sound is longer than a player holds: " + path.string());
  }
  auto sound = std::make_shared<SoundOutput::Sound>();
  sound->name = path.filename().string();
  sound->sampleRate = format.sampleRate;
  sound->channels = format.channelCount;
  AudioBuffer buffer(format, 4096);
  while (reader.read(buffer) > 0) {
    // Bounded by the frames held, not the capacity of 4096, since the last block is usually
    // shorter.
    for (std::uint32_t frame = 0; frame < buffer.frameLength(); ++frame) {
      for (std::uint32_t channel = 0; channel < format.channelCount; ++channel) {
        sound->samples.push_back(buffer.channel(channel)[frame]);
      }
    }
  }
  const double rate = format.sampleRate;
  // Samples count every channel: 88200 stereo samples are 44100 frames, or 1 second at 44100 Hz.
  // The guards avoid dividing by zero.
  const double duration = rate > 0 && format.channelCount > 0
                              ? double(sound->samples.size() / format.channelCount) / rate
                              : 0;
  record({SoundRequest::Kind::load, sound->name});
  // The constructor is private, so `make_unique` could not call it.
  return std::unique_ptr<SoundPlayer>(new SoundPlayer(std::move(sound), duration, SoundOutput::installed()));
}

void SoundPlayer::setVolume(double volume) { volume_ = std::clamp(volume, 0.0, 1.0); }

bool SoundPlayer::canPlay() const { return output_ == nullptr || output_->canPlay(); }

bool SoundPlayer::prepareToPlay() {
  record({SoundRequest::Kind::prepare, sound_->name});
  return sound_->sampleRate > 0 && sound_->channels > 0;
}

bool SoundPlayer::play() {
  record({SoundRequest::Kind::play, sound_->name, currentTime_});
  if (output_ != nullptr) {
    // Ends this player's earlier playback first; its handle is about to be overwritten and could
    // not be stopped afterwards.
    if (playback_) output_->stop(*playback_);
    playback_ = output_->play(sound_, volume_, currentTime_);
    if (!playback_) return false;
  }
  playing_ = true;
  return true;
}

void SoundPlayer::pause() {
  record({SoundRequest::Kind::pause, sound_->name});
  if (output_ != nullptr && playback_) output_->stop(*playback_);
  // Dropping the handle keeps a second pause from stopping the same playback again.
  playback_.reset();
  playing_ = false;
}

std::vector<SoundRequest> SoundPlayer::journal() {
  Journal& j = journalStore();
  std::lock_guard guard(j.lock);
  // Copied while the lock is held, so the caller's list does not change with later requests.
  return j.requests;
}

void SoundPlayer::clearJournal() {
  Journal& j = journalStore();
  std::lock_guard guard(j.lock);
  j.requests.clear();
}

}  // namespace tavrin::platform
