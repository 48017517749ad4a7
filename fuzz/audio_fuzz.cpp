// Recorded audio files as the capture and recovery roads read them: a take's
// file ("audio.wav", 16 kHz PCM, or "audio.caf") checked after capture, its
// header repaired, and converted to the compact 16 kHz recovery WAV. The first
// byte picks the name.
// Holds: a repaired WAV reads back with the frame count the repair reported;
// a converted recording reads back as 16 kHz mono; time and memory stay
// bounded; nothing is written outside the root.
#include <string>

#include "capture/failed_recordings.h"
#include "capture/pcm16_wav.h"
#include "foundation/errors.h"
#include "fuzz_root.h"
#include "platform/audio/audio_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrin::fuzz::FuzzRoot;
  using tavrin::fuzz::require;
  if (size == 0) return 0;
  auto& root = FuzzRoot::shared();
  const auto area = root.area();
  const bool caf = data[0] & 1;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto file = area / (caf ? "audio.caf" : "audio.wav");
  FuzzRoot::writeFile(file, bytes);

  // A broken file is a failed result; only a wrong success is a finding.
  tavrin::validateCapturedAudio(file, std::nullopt).ignore();
  try {
    const auto frames = tavrin::writeCompactRecoveryWAV(file, area / "compact.wav");
    const auto again = tavrin::validateCapturedAudio(area / "compact.wav", frames);
    require(again && *again == frames, "a converted recording reads back short");
  } catch (const tavrin::DomainError&) {
  }
  if (!caf) {
    const auto copy = area / "repaired.wav";
    FuzzRoot::writeFile(copy, bytes);
    std::optional<std::int64_t> frames;
    if (const auto repaired = tavrin::repairPCM16WAVHeader(copy)) frames = *repaired;
    if (frames) {
      const auto opened = tavrin::platform::AudioFileReader::open(copy);
      require(opened.ok(), "a repaired WAV cannot be opened");
      const auto& reader = *opened;
      require(reader->length() == *frames, "a repaired WAV reads back another length");
      require(reader->processingFormat().sampleRate == 16000 && reader->processingFormat().channelCount == 1,
              "a repaired WAV is not 16 kHz mono");
    }
  }
  root.check();
  return 0;
}
