/*
 * Walks the chunks of a CAF file to find the frame size and the start of the samples, then works
 * out the data size from the real file length. The old data size is never relied on. The new size
 * is written in place and the file cut to match; a file without a usable description before its
 * data is refused unchanged.
 */
#include "capture/caf_repair.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/errors.h"

namespace tavrin {

namespace {

constexpr std::size_t kCafFileHeader = 8;   // "caff", version, flags
constexpr std::size_t kCafChunkHeader = 12; // type, 64-bit size
constexpr std::size_t kCafEditCount = 4;    // the data chunk's first field
// Bounds the memory used for a long recording: the chunk headers must lie within the first 1 MiB,
// while the samples may run far past it.
constexpr std::size_t kCafHeadLimit = 1 << 20;

std::uint64_t cafBigEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

struct CafFile {
  int fd;
  ~CafFile() {
    if (fd >= 0) ::close(fd);
  }
};

platform::Error notATakeCAF() { return textRulesErrorValue("Not a Tavrin recording"); }

}  // namespace

platform::Result<std::int64_t> repairCAFDataSize(const std::filesystem::path& path) {
  CafFile f{::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)};
  if (f.fd < 0) return posixErrorValue(errno);
  const off_t size = ::lseek(f.fd, 0, SEEK_END);
  if (size < 0) return posixErrorValue(errno);
  std::vector<std::uint8_t> head(std::min<std::size_t>(std::size_t(size), kCafHeadLimit));
  if (::pread(f.fd, head.data(), head.size(), 0) != ssize_t(head.size())) return posixErrorValue(errno ? errno : EIO);
  if (head.size() < kCafFileHeader || std::memcmp(head.data(), "caff", 4) != 0) return notATakeCAF();
  std::uint64_t bytesPerFrame = 0;
  std::size_t at = kCafFileHeader;
  while (at + kCafChunkHeader <= head.size()) {
    const std::uint8_t* chunk = head.data() + at;
    const std::uint64_t chunkSize = cafBigEndian(chunk + 4, 8);
    // All 32 bytes of the description must be in the buffer before the field at offset 16 is read.
    if (std::memcmp(chunk, "desc", 4) == 0 && at + kCafChunkHeader + 32 <= head.size()) {
      bytesPerFrame = cafBigEndian(chunk + kCafChunkHeader + 16, 4);  // mBytesPerPacket, one frame per packet
    }
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (bytesPerFrame == 0) return notATakeCAF();
      const std::uint64_t start = at + kCafChunkHeader + kCafEditCount;
      if (std::uint64_t(size) < start) return notATakeCAF();
      // Integer division drops a partial frame. With 4-byte frames, start 68 and a file of 4098
      // bytes, 4030 bytes give 1007 frames, a data size of 4032 and a final length of 4096.
      const std::uint64_t frames = (std::uint64_t(size) - start) / bytesPerFrame;
      std::uint8_t field[8];
      const std::uint64_t dataSize = kCafEditCount + frames * bytesPerFrame;
      for (int i = 0; i < 8; ++i) field[i] = std::uint8_t(dataSize >> (8 * (7 - i)));
      if (::pwrite(f.fd, field, sizeof field, off_t(at + 4)) != ssize_t(sizeof field)) return posixErrorValue(errno);
      if (::ftruncate(f.fd, off_t(start + frames * bytesPerFrame)) != 0) return posixErrorValue(errno);
      return std::int64_t(frames);
    }
    // Checked before the addition, so a huge size cannot wrap the position round.
    if (chunkSize > head.size()) return notATakeCAF();
    at += kCafChunkHeader + std::size_t(chunkSize);
  }
  return notATakeCAF();
}

}  // namespace tavrin
