// 16 kHz mono 16-bit PCM WAV files, the system's own format: a fixed 44-byte
// header (sizes clamped to the 32-bit maximum, never wrapped) followed by the
// samples. Window copies, header repair and validation of finished takes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/result.h"

namespace tavrin {

std::array<std::uint8_t, 44> pcm16WAVHeader(std::int64_t frames, int sampleRate);
// Writes frames [start, end) of a WAV source into a new file (0600, never
// through a symbolic link). Fails with a text-rule error or a POSIX error.
platform::Result<void> writePCM16Window(const std::filesystem::path& source, std::int64_t start, std::int64_t end,
                                        const std::filesystem::path& destination);
// Rewrites the header for the whole samples present; returns the frame count.
platform::Result<std::int64_t> repairPCM16WAVHeader(const std::filesystem::path& path);
// The file's length in frames; "Captured audio was not finalized completely" otherwise.
platform::Result<std::int64_t> validateCapturedAudio(const std::filesystem::path& path,
                                                     std::optional<std::int64_t> expectedFrames);

// 16-bit sample of a float: 1 and above to 32767, else max(x, -1) * 32767
// rounded half away from zero. Inline for the per-sample loops: x * 32767 is
// exact in a double with room to spare, so adding ±0.5 and truncating rounds
// exactly as std::round does. Not a number gives 0.
inline std::int16_t pcm16Sample(float x) {
  if (x >= 1.0f) return 32767;
  if (x != x) return 0;
  const double v = double(x < -1.0f ? -1.0f : x) * 32767.0;
  return std::int16_t(v < 0 ? v - 0.5 : v + 0.5);
}

}  // namespace tavrin
