// Audio files on libsndfile: a writer for 32-bit float files in a tap format
// (CAF for ".caf", WAV otherwise), created 0600 without following a symbolic
// link, and a reader that gives any readable file's processing format (32-bit
// float, non-interleaved) and its length in frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/audio/audio_format.h"
#include "platform/result.h"

namespace tavrin::platform {

class AudioFileWriter {
 public:
  // Fails when the file cannot be created: an unusable format, the POSIX error
  // of the open (a symbolic link is refused), or the sound-file library's.
  static Result<std::unique_ptr<AudioFileWriter>> create(const std::filesystem::path& path,
                                                         const AudioFormat& format);
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  const AudioFormat& format() const { return format_; }
  Result<void> write(const float* const* channels, std::size_t frames);
  Result<void> write(const AudioBuffer& buffer);
  // Rewrites the header for the frames written so far, so that a process
  // killed before close leaves a file that reads back what reached it.
  void updateHeader();
  void close();

 private:
  AudioFileWriter() = default;
  void* file_ = nullptr;  // SNDFILE*
  AudioFormat format_;
  std::vector<float> interleaved_;
};

class AudioFileReader {
 public:
  // Fails with the sound-file library's reason when the file cannot be read.
  static Result<std::unique_ptr<AudioFileReader>> open(const std::filesystem::path& path);
  ~AudioFileReader();
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  // 32-bit float, non-interleaved, at the file's rate and channel count.
  const AudioFormat& processingFormat() const { return format_; }
  std::int64_t length() const { return length_; }
  // Reads up to the buffer's capacity; the frame length says how many were read.
  std::uint32_t read(AudioBuffer& buffer);

 private:
  AudioFileReader() = default;
  void* file_ = nullptr;
  AudioFormat format_;
  std::int64_t length_ = 0;
  std::vector<float> interleaved_;
};

}  // namespace tavrin::platform
