/*
 * Both classes move samples between the one-array-per-channel layout of AudioBuffer and the
 * interleaved frames libsndfile works with, through a scratch vector that is reused between calls.
 * A writer or reader is handed out only once its file is open, and it owns the library handle
 * until it closes it. Failures come back as results, with the system's errno when there is one and
 * the library's own text otherwise.
 */
#include "platform/audio/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin::platform {

namespace {

// A failure of the sound-file library: errno when the system set one, else its own text.
Error fileFailure(SNDFILE* file, int errorNumber) {
  // With a null file sf_strerror describes the last failed open, which is why create and open pass
  // null here.
  if (errorNumber != 0) return {kPosixErrorDomain, errorNumber, sf_strerror(file)};
  return audioError(AudioErrorCode::fileFailed, sf_strerror(file));
}

}  // namespace

Result<std::unique_ptr<AudioFileWriter>> AudioFileWriter::create(const std::filesystem::path& path,
                                                                 const AudioFormat& format) {
  if (format.channelCount == 0 || !(format.sampleRate > 0)) {
    return audioError(AudioErrorCode::unusableFormat, "unusable audio format");
  }
  // An existing file is emptied, and the 0600 mode applies only when the open creates the file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error::posix(errno);
  SF_INFO info{};
  info.samplerate = int(format.sampleRate);
  info.channels = int(format.channelCount);
  // The extension must be exactly ".caf" to give CAF; any other name, or none, gives WAV. The
  // samples are 32-bit float in both.
  info.format = (path.extension() == ".caf" ? SF_FORMAT_CAF : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
  // Cleared first so that a nonzero value afterwards was set during the library call and is not
  // left from earlier work.
  errno = 0;
  // SF_TRUE passes the descriptor to the library, so sf_close later closes it too.
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!file) {
    const int errorNumber = errno;
    ::close(fd);
    return fileFailure(nullptr, errorNumber);
  }
  std::unique_ptr<AudioFileWriter> writer(new AudioFileWriter());
  writer->file_ = file;
  writer->format_ = format;
  return writer;
}

AudioFileWriter::~AudioFileWriter() { close(); }

Result<void> AudioFileWriter::write(const float* const* channels, std::size_t frames) {
  if (!file_) return audioError(AudioErrorCode::fileFailed, "file is closed");
  const std::uint32_t n = format_.channelCount;
  interleaved_.resize(frames * n);
  for (std::size_t k = 0; k < frames; ++k) {
    // Frame k of channel c lands at k * n + c: in stereo, frame 3 of channel 1 goes to index 7.
    for (std::uint32_t c = 0; c < n; ++c) interleaved_[k * n + c] = channels[c][k];
  }
  auto* file = static_cast<SNDFILE*>(file_);
  errno = 0;
  // A short write counts as a failure, even though some of the frames may have reached the file.
  if (sf_writef_float(file, interleaved_.data(), sf_count_t(frames)) != sf_count_t(frames)) {
    return fileFailure(file, errno);
  }
  return success();
}

Result<void> AudioFileWriter::write(const AudioBuffer& buffer) {
  auto channels = buffer.channelPointers();
  return write(channels.data(), buffer.frameLength());
}

void AudioFileWriter::updateHeader() {
  if (file_) sf_command(static_cast<SNDFILE*>(file_), SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

void AudioFileWriter::close() {
  if (file_) sf_close(static_cast<SNDFILE*>(file_));
  // The null handle makes a second close do nothing, so the destructor can follow an explicit
  // close, and later writes fail with a message.
  file_ = nullptr;
}

Result<std::unique_ptr<AudioFileReader>> AudioFileReader::open(const std::filesystem::path& path) {
  // libsndfile expects a zeroed format field when it opens a file for reading.
  SF_INFO info{};
  errno = 0;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return fileFailure(nullptr, errno);
  std::unique_ptr<AudioFileReader> reader(new AudioFileReader());
  reader->file_ = file;
  reader->format_ = AudioFormat{double(info.samplerate), std::uint32_t(std::max(info.channels, 0)),
                                CommonFormat::float32, false};
  reader->length_ = info.frames;
  return reader;
}

AudioFileReader::~AudioFileReader() {
  if (file_) sf_close(static_cast<SNDFILE*>(file_));
}

// Each call continues where the last one stopped, and a result of 0 means that no frames were left
// or the read failed.
std::uint32_t AudioFileReader::read(AudioBuffer& buffer) {
  const std::uint32_t n = format_.channelCount;
  interleaved_.resize(std::size_t(buffer.frameCapacity()) * n);
  const auto got = sf_readf_float(static_cast<SNDFILE*>(file_), interleaved_.data(), buffer.frameCapacity());
  const auto frames = std::uint32_t(std::max<sf_count_t>(got, 0));
  buffer.setFrameLength(frames);
  // Only channels that both sides have are copied, while the scratch vector still holds every
  // channel of the file.
  const std::uint32_t m = std::min(n, buffer.format().channelCount);
  for (std::uint32_t c = 0; c < m; ++c) {
    float* out = buffer.channel(c);
    for (std::uint32_t k = 0; k < frames; ++k) out[k] = interleaved_[std::size_t(k) * n + c];
  }
  return frames;
}

}  // namespace tavrin::platform
