/*
 * Writes, cuts, repairs and checks recordings stored as a 44-byte WAV header followed by 16-bit
 * mono samples. That fixed layout ties the functions together: frame n starts at byte 44 + 2n, and
 * both the window writer and the repair take their header from pcm16WAVHeader at 16000 Hz.
 * Failures come back as Result errors, and descriptors are closed by Fd on each return. The final
 * check reads through the platform's audio reader instead of this layout.
 */
#include "capture/pcm16_wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "platform/audio/audio_file.h"

namespace tavrin {

namespace {

constexpr std::uint64_t kMax32 = 4294967295ull;

// WAV numbers are little-endian, lowest byte first: 16000 (0x3E80) is stored as 80 3E 00 00.
void put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(v >> (8 * i));
}
void put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = std::uint8_t(v);
  at[1] = std::uint8_t(v >> 8);
}

// Closes a descriptor on every path.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A write may take only part of the data, so the rest is tried again from where it stopped. After
// a failed write errno is left for the caller.
bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

// Reaching the end of the file is not an error: the count is then smaller than asked, and callers
// must compare it.
platform::Result<std::size_t> readAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return posixErrorValue(errno);
    if (n == 0) break;
    got += std::size_t(n);
  }
  return got;
}

}  // namespace

std::array<std::uint8_t, 44> pcm16WAVHeader(std::int64_t frames, int sampleRate) {
  // Two bytes per frame, with negative counts taken as zero. Sizes too big for the 32-bit fields
  // are capped instead of wrapping round to a small number.
  const std::uint64_t dataBytes = std::min<std::uint64_t>(std::uint64_t(std::max<std::int64_t>(frames, 0)) * 2, kMax32);
  // The RIFF size leaves out its own first 8 bytes: 16000 frames are 32000 data bytes, giving
  // 32036 here.
  const std::uint64_t riff = std::min<std::uint64_t>(dataBytes + 36, kMax32);
  const auto rate = std::uint32_t(std::clamp(sampleRate, 0, 2147483647));
  std::array<std::uint8_t, 44> h{};
  std::memcpy(h.data(), "RIFF", 4);
  put32(h.data() + 4, std::uint32_t(riff));
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  put32(h.data() + 16, 16);
  // Format 1 is uncompressed PCM, and the 1 after it is the channel count. The byte rate and block
  // size below follow from one channel of two bytes: 32000 bytes a second at 16000 Hz.
  put16(h.data() + 20, 1);
  put16(h.data() + 22, 1);
  put32(h.data() + 24, rate);
  put32(h.data() + 28, std::uint32_t(std::min<std::uint64_t>(std::uint64_t(rate) * 2, kMax32)));
  put16(h.data() + 32, 2);
  put16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put32(h.data() + 40, std::uint32_t(dataBytes));
  return h;
}

platform::Result<void> writePCM16Window(const std::filesystem::path& source, std::int64_t start, std::int64_t end,
                                        const std::filesystem::path& destination) {
  const std::int64_t count = end - start;
  // Byte offsets of the window must fit an off_t.
  constexpr std::int64_t kMaxFrame = (std::numeric_limits<std::int64_t>::max() - 44) / 2;
  // The window is half-open, from start up to but not including end. Equal values are allowed and
  // give a file with just a header.
  if (start < 0 || end < start || end > kMaxFrame) return textRulesErrorValue("Invalid recording window");
  // The samples are read into memory and the source closed before the destination is touched, so a
  // bad window leaves an existing destination as it was.
  std::vector<std::uint8_t> bytes;
  {
    Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return posixErrorValue(errno);
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) return posixErrorValue(errno);
    // Checked before reading, so a far-off window never allocates its size.
    if (44 + 2 * end > std::int64_t(info.st_size)) {
      return textRulesErrorValue("Recording window runs past the recorded audio");
    }
    // Frame 16000, one second in, lies at byte 44 + 32000 = 32044.
    if (::lseek(in.fd, off_t(44 + 2 * start), SEEK_SET) < 0) return posixErrorValue(errno);
    bytes.resize(std::size_t(2 * count));
    const auto got = readAll(in.fd, bytes.data(), bytes.size());
    if (!got) return got.error();
    bytes.resize(*got);
  }
  // Catches a source that became shorter between the size check and the read.
  if (std::int64_t(bytes.size()) < 2 * count) {
    return textRulesErrorValue("Recording window runs past the recorded audio");
  }
  // The destination folder may be writable by the sandboxed worker: a stale
  // name goes first (unlink never follows a link), then the file is made new,
  // so neither a planted link nor a planted file is ever written through.
  if (::unlink(destination.c_str()) != 0 && errno != ENOENT) return posixErrorValue(errno);
  Fd out{::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) return posixErrorValue(errno);
  ::fchmod(out.fd, 0600);
  const auto header = pcm16WAVHeader(count, 16000);
  if (!writeAll(out.fd, header.data(), header.size()) || !writeAll(out.fd, bytes.data(), bytes.size())) {
    // Kept first because unlink can overwrite errno. The partial file is then removed so that it
    // is not taken for a whole window.
    const int saved = errno;
    ::unlink(destination.c_str());
    return posixErrorValue(saved);
  }
  return platform::success();
}

// Makes the header agree with the bytes really present, as needed after a recording that ended
// before its sizes were written. A link as the last path component is refused, and the return
// value is the number of whole frames.
platform::Result<std::int64_t> repairPCM16WAVHeader(const std::filesystem::path& path) {
  Fd f{::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)};
  if (f.fd < 0) return posixErrorValue(errno);
  const off_t size = ::lseek(f.fd, 0, SEEK_END);
  if (size < 0) return posixErrorValue(errno);
  if (size < 44) return textRulesErrorValue("Not a recording: shorter than a WAV header");
  if (::lseek(f.fd, 0, SEEK_SET) < 0) return posixErrorValue(errno);
  // Only the two tags are checked. The other header fields may be stale, and are rewritten below
  // without being read.
  std::uint8_t head[12];
  const auto got = readAll(f.fd, head, sizeof head);
  if (!got) return got.error();
  if (*got < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    return textRulesErrorValue("Not a Tavrin recording");
  }
  // Integer division drops half a sample: a file of 32047 bytes has 32003 after the header, of
  // which 32002 are kept, making 16001 frames.
  const std::int64_t data = (std::int64_t(size) - 44) / 2 * 2;
  // Cut before the new header is written, so the sizes in it match the file's end.
  if (::ftruncate(f.fd, off_t(44 + data)) != 0) return posixErrorValue(errno);
  if (::lseek(f.fd, 0, SEEK_SET) < 0) return posixErrorValue(errno);
  const std::int64_t frames = data / 2;
  const auto header = pcm16WAVHeader(frames, 16000);
  if (!writeAll(f.fd, header.data(), header.size())) return posixErrorValue(errno);
  return frames;
}

// Without an expected count, a readable file with zero frames passes too, so callers that need
// sound must look at the returned length.
platform::Result<std::int64_t> validateCapturedAudio(const std::filesystem::path& path,
                                                     std::optional<std::int64_t> expectedFrames) {
  auto opened = platform::AudioFileReader::open(path);
  if (!opened) return textRulesErrorValue(opened.error().message);
  const auto& reader = *opened;
  const auto& format = reader->processingFormat();
  const bool good = format.sampleRate > 0 && format.channelCount >= 1 &&
                    (!expectedFrames || reader->length() == *expectedFrames);
  if (!good) return platform::Error{"VemoCapture", 1, "Captured audio was not finalized completely"};
  return reader->length();
}

}  // namespace tavrin
