// Take writers behind CaptureSink. CaptureWriter writes a 32-bit float file in
// the take's tap format (a ".caf" for ordinary takes), converting from a new
// input's format after switchInput. LongCaptureWriter converts everything to
// 16 kHz mono 16-bit PCM and streams it into a WAV whose header is rewritten
// every tick, so the file can be cut and adopted while it grows; samples reach
// the file 4 KB (0.128 s) at a time, so a crash loses at most that much, and
// always before the header counts them.
// append runs on the audio thread, everything else on the main thread; each
// writer's lock is held for a whole buffer. Failures are returned, never
// thrown (only the constructors throw); the first write or conversion error
// is sticky: later appends still report their own, and finish returns it.
//
// A full disk (isDiskFull) is not such an error for LongCaptureWriter: what
// the disk refused, the header included, waits in memory and is tried again
// at every tick; the next append reports the refusal once. moveTo carries the
// recording to a disk with room. finish still refused returns the error and
// keeps the file open with what waits: a later finish tries again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio/audio_converter.h"
#include "platform/audio/audio_file.h"
#include "platform/audio/audio_format.h"
#include "platform/result.h"

namespace tavrin {

class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  virtual platform::Result<void> append(const platform::AudioBuffer& buffer) = 0;
  // The frames written, or the first write error.
  virtual platform::Result<std::int64_t> finish() = 0;
};

class CaptureWriter final : public CaptureSink {
 public:
  CaptureWriter(const std::filesystem::path& url, const platform::AudioFormat& format);
  const platform::AudioFormat& format() const { return format_; }
  platform::Result<void> append(const platform::AudioBuffer& buffer) override;
  platform::Result<void> switchInput(const platform::AudioFormat& input);
  platform::Result<std::int64_t> finish() override;
  std::int64_t frameCount() const;
  static bool sameShape(const platform::AudioFormat& a, const platform::AudioFormat& b) { return a.sameShape(b); }

 private:
  platform::Result<void> writeConverted(const float* const* channels, std::size_t frames);
  platform::Result<void> flushConverter();
  void counted(std::size_t frames);
  static constexpr std::size_t kHeaderBytes = 65536;
  mutable std::mutex lock_;
  std::unique_ptr<platform::AudioFileWriter> file_;
  std::int64_t frames_ = 0;
  std::int64_t framesInHeader_ = 0;
  std::optional<platform::Error> writeError_;
  platform::AudioFormat format_;
  std::unique_ptr<platform::AudioConverter> converter_;
};

// A write the disk refused for want of room (ENOSPC, EDQUOT): another disk may take it.
bool isDiskFull(const platform::Error& error);

class LongCaptureWriter final : public CaptureSink {
 public:
  // Throws when the file cannot be made; a full disk makes it empty, the
  // header waiting with the samples.
  LongCaptureWriter(const std::filesystem::path& url, const platform::AudioFormat& input);
  ~LongCaptureWriter() override;
  // Main thread (moveTo changes it).
  const std::filesystem::path& url() const { return url_; }
  platform::Result<void> append(const platform::AudioBuffer& buffer) override;
  platform::Result<void> switchInput(const platform::AudioFormat& input);
  void syncHeader();
  platform::Result<std::int64_t> finish() override;
  // The frames taken, in the file or waiting for room.
  std::int64_t frameCount() const;
  // Writes what is still batched and counts the frames now in the file, so a
  // window cut from the file up to this count never runs past its end.
  std::int64_t flushedFrameCount();
  // The disk refused the last write for want of room: samples wait in memory.
  bool waitingForRoom() const;
  // Frames taken that are not in the file yet.
  std::int64_t waitingFrames() const;
  // Carries the recording to a new file at `url` (0600, made there, never
  // through a link): the file's bytes, then what waits. When the copy fails
  // nothing changes and the new file goes. The old file stays the caller's.
  platform::Result<void> moveTo(const std::filesystem::path& url);

 private:
  static constexpr std::size_t kWriteBatchBytes = 4096;
  static constexpr std::int64_t kHeaderBytes = 44;
  platform::Result<void> writeSamples(const float* const* channels, std::size_t frames);
  platform::Result<void> writePending();
  platform::Result<void> writeFailed(int error);
  void flushPending();
  platform::Result<void> flushConverter();
  bool patchHeader();
  std::int64_t fileFrames() const;
  mutable std::mutex lock_;
  int handle_ = -1;
  std::unique_ptr<platform::AudioConverter> converter_;
  platform::AudioFormat output_;
  std::int64_t frames_ = 0;     // taken: in the file and waiting
  std::int64_t fileBytes_ = 0;  // in the file, the header included
  bool waitingForRoom_ = false;
  bool inputEnded_ = false;  // finish ran: the converter holds nothing more
  std::optional<platform::Error> roomError_;  // the last refusal for want of room
  std::optional<platform::Error> writeError_;
  std::optional<platform::Error> unreportedError_;
  std::filesystem::path url_;
  std::vector<std::uint8_t> bytes_;  // samples not in the file yet
};

// Synthetic speech for self-tests and command-line modes: syllables of a
// 220 Hz tone with a 3 Hz swell, a faint hum in the pauses; first channel only.
platform::AudioBuffer syntheticSpeechBuffer(const platform::AudioFormat& format, std::uint32_t frames,
                                            std::int64_t start);
// Stops at the first failed append and returns it.
platform::Result<void> feedSynthetic(LongCaptureWriter& writer, double seconds, std::int64_t& position,
                                     const platform::AudioFormat& format);

}  // namespace tavrin
