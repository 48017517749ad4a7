/*
 * Creates the worker's private folder and moves bytes in and out of it by descriptor. The readers
 * open a path, check the open file with fstat and only then read, bounded by the size found and
 * the caller's limit; copyIn applies the same check to its source. Failures reach callers in
 * different forms: create throws, the readers return nothing, createLogForWriting gives -1 and
 * copyIn an errno value.
 */
#include "engine/worker_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "foundation/errors.h"
#include "foundation/safe_file.h"
#include "platform/uuid.h"

namespace tavrin::worker_folder {
namespace {

// O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer; isRegular
// then turns it away.
constexpr int kNoFollowRead = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Copying is deleted because two owners would close the same descriptor, perhaps after the number
// was reused.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Asks the open descriptor, not the path, so the answer holds for the very file that is read even
// if the name is replaced.
bool isRegular(int fd, struct stat& info) { return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode); }

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> resolveRoot(const std::filesystem::path& root) {
  char resolved[PATH_MAX];
  if (::realpath(root.c_str(), resolved) == nullptr) return std::nullopt;
  return std::filesystem::path(resolved);
}

std::filesystem::path create(const std::filesystem::path& realRoot) {
  const auto folder = realRoot / (std::string(kFolderPrefix) + platform::Uuid::random().string());
  if (::mkdir(folder.c_str(), 0700) != 0) throw posixError(errno);
  // The umask may have narrowed the mode; widen it back to exactly 0700.
  ::chmod(folder.c_str(), 0700);
  return folder;
}

int createLogForWriting(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  ::fchmod(fd, 0600);
  return fd;
}

namespace {

// Up to `length` bytes from `start`; nothing on a read error.
std::optional<std::string> readRange(int fd, std::size_t start, std::size_t length) {
  std::string bytes(length, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(start + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // The file became shorter after its size was taken; the bytes read so far are returned.
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::optional<std::string> readHead(const std::filesystem::path& path, std::size_t maxBytes) {
  Fd file(::open(path.c_str(), kNoFollowRead));
  struct stat info {};
  if (file.fd < 0 || !isRegular(file.fd, info)) return std::nullopt;
  const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  return readRange(file.fd, 0, std::min(size, maxBytes));
}

std::optional<std::string> readTail(const std::filesystem::path& path, std::size_t maxBytes) {
  Fd file(::open(path.c_str(), kNoFollowRead));
  struct stat info {};
  if (file.fd < 0 || !isRegular(file.fd, info)) return std::nullopt;
  const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  // With 10,000 bytes and a limit of 4,096 the read starts at 5,904.
  const std::size_t start = size > maxBytes ? size - maxBytes : 0;
  auto read = readRange(file.fd, start, size - start);
  if (!read) return std::nullopt;
  std::string& bytes = *read;
  if (start > 0) {
    // A cut tail starts at the first whole line.
    const auto newline = bytes.find('\n');
    // The partial line is kept when there is no newline or the first one is the last byte; cutting
    // there would return an empty string.
    if (newline != std::string::npos && newline + 1 < bytes.size()) bytes.erase(0, newline + 1);
  }
  return bytes;
}

int copyIn(const std::filesystem::path& source, const std::filesystem::path& destination) {
  Fd in(::open(source.c_str(), kNoFollowRead));
  struct stat info {};
  if (in.fd < 0) return errno;
  if (!isRegular(in.fd, info)) return EINVAL;
  ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);
  Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return errno;
  ::fchmod(out.fd, 0600);
  std::vector<char> buffer(1 << 16);
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    // Zero is the end of the source and leaves error at 0; a read failure leaves the loop with its
    // errno.
    if (n <= 0) break;
    if (!writeAll(out.fd, buffer.data(), static_cast<std::size_t>(n))) {
      error = errno != 0 ? errno : EIO;
      break;
    }
  }
  // Read and write failures both arrive here, so a partial copy is removed in either case.
  if (error != 0) ::unlink(destination.c_str());
  return error;
}

void removeTree(const std::filesystem::path& folder) { safe_file::removeTree(folder); }

}  // namespace tavrin::worker_folder
