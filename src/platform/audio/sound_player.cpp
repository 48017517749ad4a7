#include "platform/audio/sound_player.h"

#include <mutex>

#include "platform/audio/audio_file.h"

namespace tavrin::platform {
namespace {

struct Journal {
  std::mutex lock;
  std::vector<SoundRequest> requests;
};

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
  auto reader = AudioFileReader::open(path);
  if (!reader.ok()) return reader.error();
  double rate = reader.value()->processingFormat().sampleRate;
  double duration = rate > 0 ? double(reader.value()->length()) / rate : 0;
  std::string name = path.filename().string();
  record({SoundRequest::Kind::load, name});
  return std::unique_ptr<SoundPlayer>(new SoundPlayer(name, duration));
}

bool SoundPlayer::prepareToPlay() {
  record({SoundRequest::Kind::prepare, name_});
  return true;
}

bool SoundPlayer::play() {
  record({SoundRequest::Kind::play, name_, currentTime_});
  playing_ = true;
  return true;
}

void SoundPlayer::pause() {
  record({SoundRequest::Kind::pause, name_});
  playing_ = false;
}

std::vector<SoundRequest> SoundPlayer::journal() {
  Journal& j = journalStore();
  std::lock_guard guard(j.lock);
  return j.requests;
}

void SoundPlayer::clearJournal() {
  Journal& j = journalStore();
  std::lock_guard guard(j.lock);
  j.requests.clear();
}

}  // namespace tavrin::platform
