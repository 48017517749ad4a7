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

bool isDiskFull(const Error& error) {
  return error.domain == kPosixErrorDomain && (error.code == ENOSPC || error.code == EDQUOT);
}

namespace {

// Writes data[done, size) at `offset` + done; the errno that stopped it, or 0.
int writeAt(int handle, const std::uint8_t* data, std::size_t size, std::int64_t offset, std::size_t& done) {
  while (done < size) {
    const ssize_t n = ::pwrite(handle, data + done, size - done, off_t(offset + std::int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += std::size_t(n);
  }
  return 0;
}

}  // namespace

LongCaptureWriter::LongCaptureWriter(const std::filesystem::path& url, const AudioFormat& input)
    : output_(kLongOutput), url_(url) {
  converter_ = AudioConverter::make(input, output_);
  if (!converter_) throw textRulesError("Long recording conversion is unavailable for this microphone");
  handle_ = ::open(url.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (handle_ < 0) {
    // A full disk keeps its cause, so the take can say so.
    const int error = errno;
    if (isDiskFull(posixErrorValue(error))) {
      throw DomainError(kPosixErrorDomain, error, "Couldn't create the recording file");
    }
    throw textRulesError("Couldn't create the recording file");
  }
  bytes_.reserve(kWriteBatchBytes + 16384);
  ::fchmod(handle_, 0600);
  // A disk without room for the header leaves it waiting with the samples.
  if (writePending() || waitingForRoom_) return;
  const Error failure = *writeError_;
  ::close(handle_);
  handle_ = -1;
  throw DomainError(failure);
}

LongCaptureWriter::~LongCaptureWriter() {
  if (handle_ < 0) return;
  writePending().ignore();  // what was counted reaches the file
  ::close(handle_);
}

std::int64_t LongCaptureWriter::fileFrames() const {
  return std::max<std::int64_t>(0, (fileBytes_ - kHeaderBytes) / 2);
}

// Samples collect in `bytes_` and reach the file 4 KB at a time, or at
// the tick (syncHeader), a switch and finish, so the header never counts
// samples the file does not hold yet. While the disk has no room they only
// collect: the tick tries again.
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
  if (waitingForRoom_ || bytes_.size() < kWriteBatchBytes) return success();
  if (auto written = writePending(); !written && !waitingForRoom_) return written;
  return success();
}

// The header first (a full disk may have refused it at the start), then the
// samples that wait; what the file took leaves `bytes_`.
Result<void> LongCaptureWriter::writePending() {
  if (fileBytes_ < kHeaderBytes) {
    const auto header = pcm16WAVHeader(0, 16000);
    std::size_t done = std::size_t(fileBytes_);
    const int error = writeAt(handle_, header.data(), header.size(), 0, done);
    fileBytes_ = std::int64_t(done);
    if (error != 0) return writeFailed(error);
  }
  std::size_t done = 0;
  const int error = writeAt(handle_, bytes_.data(), bytes_.size(), fileBytes_, done);
  fileBytes_ += std::int64_t(done);
  bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(done));
  if (error != 0) return writeFailed(error);
  waitingForRoom_ = false;
  return success();
}

Result<void> LongCaptureWriter::writeFailed(int error) {
  const Error failure = posixErrorValue(error);
  if (isDiskFull(failure)) {
    // Kept for the tick or a move; reported once, by the next append.
    if (!waitingForRoom_) unreportedError_ = failure;
    waitingForRoom_ = true;
    roomError_ = failure;
    return failure;
  }
  // Frames that never reached the file are not counted.
  bytes_.clear();
  frames_ = fileFrames();
  if (!writeError_) writeError_ = failure;
  return failure;
}

// A failed write outside append is kept for finish and reported by the next append.
void LongCaptureWriter::flushPending() {
  if (handle_ < 0 || (bytes_.empty() && fileBytes_ >= kHeaderBytes)) return;
  const auto written = writePending();
  if (written || waitingForRoom_) return;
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
  if (buffer.format().sameShape(converter_->inputFormat())) {
    const auto written =
        converter_->convert(buffer, [this](const float* const* c, std::size_t n) { return writeSamples(c, n); });
    if (!written) {
      const Error failure = writeFailure(written.error());
      if (!writeError_) writeError_ = failure;
      return failure;
    }
  }
  if (unreportedError_) return std::exchange(unreportedError_, std::nullopt).value();
  return success();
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
  if (fileBytes_ < kHeaderBytes) return false;
  const auto header = pcm16WAVHeader(fileFrames(), 16000);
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
    if (!writeError_ && !inputEnded_) flushConverter().ignore();
    inputEnded_ = true;
    flushPending();
    patchHeader();
    // What the disk refused stays in memory with the file open, for a later
    // finish once there is room.
    if (waitingForRoom_ && !writeError_) return *roomError_;
    ::close(handle_);
    handle_ = -1;
  }
  if (writeError_) return *writeError_;
  if (waitingForRoom_) return *roomError_;
  return frames_;
}

std::int64_t LongCaptureWriter::frameCount() const {
  std::lock_guard guard(lock_);
  return frames_;
}

std::int64_t LongCaptureWriter::flushedFrameCount() {
  std::lock_guard guard(lock_);
  flushPending();
  return fileFrames();
}

bool LongCaptureWriter::waitingForRoom() const {
  std::lock_guard guard(lock_);
  return waitingForRoom_;
}

std::int64_t LongCaptureWriter::waitingFrames() const {
  std::lock_guard guard(lock_);
  return std::int64_t(bytes_.size() / 2);
}

Result<void> LongCaptureWriter::moveTo(const std::filesystem::path& url) {
  std::lock_guard guard(lock_);
  if (handle_ < 0) return textRulesErrorValue("The recording has ended");
  const int next = ::open(url.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (next < 0) return posixErrorValue(errno);
  std::vector<std::uint8_t> chunk(std::size_t(1) << 20);
  for (std::int64_t at = 0; at < fileBytes_;) {
    const std::size_t want = std::size_t(std::min<std::int64_t>(fileBytes_ - at, std::int64_t(chunk.size())));
    const ssize_t n = ::pread(handle_, chunk.data(), want, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    std::size_t done = 0;
    const int error = n > 0 ? writeAt(next, chunk.data(), std::size_t(n), at, done) : (n == 0 ? EIO : errno);
    if (error != 0) {
      ::close(next);
      ::unlink(url.c_str());
      return posixErrorValue(error);
    }
    at += n;
  }
  ::close(handle_);
  handle_ = next;
  url_ = url;
  flushPending();
  patchHeader();
  return success();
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
