#include "capture/capture_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "capture/pcm16_wav.h"
#include "foundation/errors.h"

namespace tavrin {

using namespace platform;

namespace {

const AudioFormat kLongOutput{16000, 1, CommonFormat::float32, false};

// The converter's own failures are this writer's conversion errors (text-rule
// domain); file-system errors pass through unchanged.
Error writeFailure(Error error) {
  if (error.domain == kAudioErrorDomain) return textRulesErrorValue(error.message);
  return error;
}

}  // namespace

// ---- CaptureWriter ----

CaptureWriter::CaptureWriter(const std::filesystem::path& url, const AudioFormat& format) : format_(format) {
  file_ = orThrow(AudioFileWriter::create(url, format));
}

Result<void> CaptureWriter::writeConverted(const float* const* channels, std::size_t frames) {
  if (auto written = file_->write(channels, frames); !written) return written;
  counted(frames);
  return success();
}

// The header follows the data every kHeaderBytes of samples.
void CaptureWriter::counted(std::size_t frames) {
  frames_ += std::int64_t(frames);
  const auto bytesPerFrame = std::int64_t(format_.channelCount) * std::int64_t(sizeof(float));
  if ((frames_ - framesInHeader_) * bytesPerFrame < std::int64_t(kHeaderBytes)) return;
  file_->updateHeader();
  framesInHeader_ = frames_;
}

// Errors of a flush are ignored: the take keeps what was written.
Result<void> CaptureWriter::flushConverter() {
  return converter_->flush([this](const float* const* c, std::size_t n) { return writeConverted(c, n); });
}

Result<void> CaptureWriter::append(const AudioBuffer& buffer) {
  std::lock_guard guard(lock_);
  if (!file_) return success();
  Result<void> written;
  if (buffer.format().sameShape(format_)) {
    written = file_->write(buffer);
    if (written) counted(buffer.frameLength());
  } else if (converter_ && converter_->inputFormat().sameShape(buffer.format())) {
    written = converter_->convert(buffer, [this](const float* const* c, std::size_t n) { return writeConverted(c, n); });
  } else {
    return success();  // audio still arriving in an old format after a switch
  }
  if (written) return success();
  const Error failure = writeFailure(written.error());
  if (!writeError_) writeError_ = failure;
  return failure;
}

Result<void> CaptureWriter::switchInput(const AudioFormat& input) {
  std::lock_guard guard(lock_);
  std::unique_ptr<AudioConverter> next;
  if (!input.sameShape(format_)) {
    next = AudioConverter::make(input, format_);
    if (!next) return textRulesErrorValue("Recording conversion is unavailable for this microphone");
  }
  if (file_ && converter_ && !writeError_) flushConverter().ignore();
  converter_ = std::move(next);
  return success();
}

Result<std::int64_t> CaptureWriter::finish() {
  std::lock_guard guard(lock_);
  if (file_) {
    if (converter_ && !writeError_) flushConverter().ignore();
    file_->close();
    file_.reset();
  }
  if (writeError_) return *writeError_;
  return frames_;
}

std::int64_t CaptureWriter::frameCount() const {
  std::lock_guard guard(lock_);
  return frames_;
}

// ---- LongCaptureWriter ----

LongCaptureWriter::LongCaptureWriter(const std::filesystem::path& url, const AudioFormat& input)
    : output_(kLongOutput), url_(url) {
  converter_ = AudioConverter::make(input, output_);
  if (!converter_) throw textRulesError("Long recording conversion is unavailable for this microphone");
  handle_ = ::open(url.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (handle_ < 0) throw textRulesError("Couldn't create the recording file");
  bytes_.reserve(kWriteBatchBytes + 16384);
  ::fchmod(handle_, 0600);
  const auto header = pcm16WAVHeader(0, 16000);
  if (::write(handle_, header.data(), header.size()) != ssize_t(header.size())) {
    const int error = errno;
    ::close(handle_);
    handle_ = -1;
    throw posixError(error);
  }
}

LongCaptureWriter::~LongCaptureWriter() {
  if (handle_ < 0) return;
  writePending().ignore();  // what was counted reaches the file
  ::close(handle_);
}

// Samples collect in `bytes_` and reach the file about 64 KB at a time, or at
// the tick (syncHeader), a switch and finish, so the header never counts
// samples the file does not hold yet.
Result<void> LongCaptureWriter::writeSamples(const float* const* channels, std::size_t frames) {
  const std::size_t start = bytes_.size();
  bytes_.resize(start + frames * 2);
  std::uint8_t* out = bytes_.data() + start;
  const float* samples = channels[0];
  for (std::size_t k = 0; k < frames; ++k) {
    const auto v = std::uint16_t(pcm16Sample(samples[k]));
    out[2 * k] = std::uint8_t(v);
    out[2 * k + 1] = std::uint8_t(v >> 8);
  }
  frames_ += std::int64_t(frames);
  if (bytes_.size() < kWriteBatchBytes) return success();
  return writePending();
}

Result<void> LongCaptureWriter::writePending() {
  std::size_t done = 0;
  std::optional<Error> failure;
  while (done < bytes_.size()) {
    const ssize_t n = ::write(handle_, bytes_.data() + done, bytes_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = posixErrorValue(errno);
      break;
    }
    if (n == 0) {
      failure = makeErrorValue(kPosixErrorDomain, "short write");
      break;
    }
    done += std::size_t(n);
  }
  // Frames that never reached the file are not counted.
  frames_ -= std::int64_t((bytes_.size() - done) / 2);
  bytes_.clear();
  if (failure) return *failure;
  return success();
}

// A failed write outside append is kept for finish and reported by the next append.
void LongCaptureWriter::flushPending() {
  if (handle_ < 0 || bytes_.empty()) return;
  const auto written = writePending();
  if (written) return;
  const Error failure = writeFailure(written.error());
  if (!writeError_) writeError_ = failure;
  unreportedError_ = failure;
}

// Errors of a flush are ignored: the take keeps what was written.
Result<void> LongCaptureWriter::flushConverter() {
  return converter_->flush([this](const float* const* c, std::size_t n) { return writeSamples(c, n); });
}

Result<void> LongCaptureWriter::append(const AudioBuffer& buffer) {
  std::lock_guard guard(lock_);
  if (handle_ < 0) return success();
  if (unreportedError_) return std::exchange(unreportedError_, std::nullopt).value();
  if (!buffer.format().sameShape(converter_->inputFormat())) return success();
  const auto written =
      converter_->convert(buffer, [this](const float* const* c, std::size_t n) { return writeSamples(c, n); });
  if (written) return success();
  const Error failure = writeFailure(written.error());
  if (!writeError_) writeError_ = failure;
  return failure;
}

Result<void> LongCaptureWriter::switchInput(const AudioFormat& input) {
  std::lock_guard guard(lock_);
  auto next = AudioConverter::make(input, output_);
  if (!next) return textRulesErrorValue("Long recording conversion is unavailable for this microphone");
  if (handle_ >= 0 && !writeError_) flushConverter().ignore();
  flushPending();
  converter_ = std::move(next);
  return success();
}

bool LongCaptureWriter::patchHeader() {
  const auto header = pcm16WAVHeader(frames_, 16000);
  // pwrite leaves the append position at the end of the file.
  return ::pwrite(handle_, header.data(), header.size(), 0) == ssize_t(header.size());
}

void LongCaptureWriter::syncHeader() {
  std::lock_guard guard(lock_);
  if (handle_ < 0) return;
  flushPending();
  patchHeader();
}

Result<std::int64_t> LongCaptureWriter::finish() {
  std::lock_guard guard(lock_);
  if (handle_ >= 0) {
    if (!writeError_) flushConverter().ignore();
    flushPending();
    patchHeader();
    ::close(handle_);
    handle_ = -1;
  }
  if (writeError_) return *writeError_;
  return frames_;
}

std::int64_t LongCaptureWriter::frameCount() const {
  std::lock_guard guard(lock_);
  return frames_;
}

std::int64_t LongCaptureWriter::flushedFrameCount() {
  std::lock_guard guard(lock_);
  flushPending();
  return frames_;
}

// ---- Synthetic speech ----

AudioBuffer syntheticSpeechBuffer(const AudioFormat& format, std::uint32_t frames, std::int64_t start) {
  AudioBuffer buffer(format, frames);
  buffer.setFrameLength(frames);
  float* out = buffer.channel(0);
  const double pi2 = 2 * std::numbers::pi;
  for (std::uint32_t k = 0; k < frames; ++k) {
    const double t = double(start + k) / format.sampleRate;
    const double c = std::fmod(t, 3.41);
    const double s = std::fmod(c, 0.43);
    const double v = (c < 3.01 && s < 0.35) ? 0.5 * std::sin(pi2 * 220 * t) * (1 + 0.3 * std::sin(pi2 * 3 * t))
                                            : 0.001 * std::sin(pi2 * 50 * t);
    out[k] = float(v);
  }
  return buffer;
}

Result<void> feedSynthetic(LongCaptureWriter& writer, double seconds, std::int64_t& position,
                           const AudioFormat& format) {
  auto remaining = std::int64_t(std::floor(format.sampleRate * seconds));
  while (remaining > 0) {
    const auto n = std::uint32_t(std::min<std::int64_t>(remaining, 1024));
    if (auto appended = writer.append(syntheticSpeechBuffer(format, n, position)); !appended) return appended;
    position += n;
    remaining -= n;
  }
  return success();
}

}  // namespace tavrin
