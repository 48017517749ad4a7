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

[[noreturn]] void throwStored(const std::exception_ptr& error) { std::rethrow_exception(error); }

std::exception_ptr writeFailure(const std::string& error) {
  if (error == "Recording conversion failed" || error == "Recording buffer unavailable") {
    return std::make_exception_ptr(textRulesError(error));
  }
  return std::make_exception_ptr(makeError(kPosixErrorDomain, error));
}

}  // namespace

// ---- CaptureWriter ----

CaptureWriter::CaptureWriter(const std::filesystem::path& url, const AudioFormat& format) : format_(format) {
  std::string error;
  file_ = AudioFileWriter::create(url, format, error);
  if (!file_) throw makeError(kPosixErrorDomain, error);
}

bool CaptureWriter::writeConverted(const float* const* channels, std::size_t frames, std::string& error) {
  if (!file_->write(channels, frames, error)) return false;
  frames_ += std::int64_t(frames);
  return true;
}

void CaptureWriter::append(const AudioBuffer& buffer) {
  std::lock_guard guard(lock_);
  if (!file_) return;
  std::string error;
  bool ok = true;
  if (buffer.format().sameShape(format_)) {
    ok = file_->write(buffer, error);
    if (ok) frames_ += buffer.frameLength();
  } else if (converter_ && converter_->inputFormat().sameShape(buffer.format())) {
    ok = converter_->convert(buffer, [this](const float* const* c, std::size_t n, std::string& e) {
      return writeConverted(c, n, e);
    }, error);
  } else {
    return;  // audio still arriving in an old format after a switch
  }
  if (ok) return;
  auto failure = writeFailure(error);
  if (!writeError_) writeError_ = failure;
  std::rethrow_exception(failure);
}

void CaptureWriter::switchInput(const AudioFormat& input) {
  std::lock_guard guard(lock_);
  std::unique_ptr<AudioConverter> next;
  if (!input.sameShape(format_)) {
    next = AudioConverter::make(input, format_);
    if (!next) throw textRulesError("Recording conversion is unavailable for this microphone");
  }
  if (file_ && converter_ && !writeError_) {
    std::string ignored;
    converter_->flush([this](const float* const* c, std::size_t n, std::string& e) {
      return writeConverted(c, n, e);
    }, ignored);
  }
  converter_ = std::move(next);
}

std::int64_t CaptureWriter::finish() {
  std::lock_guard guard(lock_);
  if (file_) {
    if (converter_ && !writeError_) {
      std::string ignored;
      converter_->flush([this](const float* const* c, std::size_t n, std::string& e) {
        return writeConverted(c, n, e);
      }, ignored);
    }
    file_->close();
    file_.reset();
  }
  if (writeError_) throwStored(writeError_);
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
  std::string ignored;
  writePending(ignored);
  ::close(handle_);
}

// Samples collect in `bytes_` and reach the file about 64 KB at a time, or at
// the tick (syncHeader), a switch and finish, so the header never counts
// samples the file does not hold yet.
bool LongCaptureWriter::writeSamples(const float* const* channels, std::size_t frames, std::string& error) {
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
  if (bytes_.size() < kWriteBatchBytes) return true;
  return writePending(error);
}

bool LongCaptureWriter::writePending(std::string& error) {
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes_.size()) {
    const ssize_t n = ::write(handle_, bytes_.data() + done, bytes_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : "short write";
      ok = false;
      break;
    }
    done += std::size_t(n);
  }
  // Frames that never reached the file are not counted.
  frames_ -= std::int64_t((bytes_.size() - done) / 2);
  bytes_.clear();
  return ok;
}

// A failed write outside append is kept for finish and reported by the next append.
void LongCaptureWriter::flushPending() {
  if (handle_ < 0 || bytes_.empty()) return;
  std::string error;
  if (writePending(error)) return;
  auto failure = writeFailure(error);
  if (!writeError_) writeError_ = failure;
  unreportedError_ = failure;
}

void LongCaptureWriter::append(const AudioBuffer& buffer) {
  std::lock_guard guard(lock_);
  if (handle_ < 0) return;
  if (unreportedError_) std::rethrow_exception(std::exchange(unreportedError_, nullptr));
  if (!buffer.format().sameShape(converter_->inputFormat())) return;
  std::string error;
  const bool ok = converter_->convert(buffer, [this](const float* const* c, std::size_t n, std::string& e) {
    return writeSamples(c, n, e);
  }, error);
  if (ok) return;
  auto failure = writeFailure(error);
  if (!writeError_) writeError_ = failure;
  std::rethrow_exception(failure);
}

void LongCaptureWriter::switchInput(const AudioFormat& input) {
  std::lock_guard guard(lock_);
  auto next = AudioConverter::make(input, output_);
  if (!next) throw textRulesError("Long recording conversion is unavailable for this microphone");
  if (handle_ >= 0 && !writeError_) {
    std::string ignored;
    converter_->flush([this](const float* const* c, std::size_t n, std::string& e) {
      return writeSamples(c, n, e);
    }, ignored);
  }
  flushPending();
  converter_ = std::move(next);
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

std::int64_t LongCaptureWriter::finish() {
  std::lock_guard guard(lock_);
  if (handle_ >= 0) {
    if (!writeError_) {
      std::string ignored;
      converter_->flush([this](const float* const* c, std::size_t n, std::string& e) {
        return writeSamples(c, n, e);
      }, ignored);
    }
    flushPending();
    patchHeader();
    ::close(handle_);
    handle_ = -1;
  }
  if (writeError_) throwStored(writeError_);
  return frames_;
}

std::int64_t LongCaptureWriter::frameCount() const {
  std::lock_guard guard(lock_);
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

void feedSynthetic(LongCaptureWriter& writer, double seconds, std::int64_t& position, const AudioFormat& format) {
  auto remaining = std::int64_t(std::floor(format.sampleRate * seconds));
  while (remaining > 0) {
    const auto n = std::uint32_t(std::min<std::int64_t>(remaining, 1024));
    writer.append(syntheticSpeechBuffer(format, n, position));
    position += n;
    remaining -= n;
  }
}

}  // namespace tavrin
