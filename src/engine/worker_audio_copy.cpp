/*
 * Copies a recording to a fresh file in the worker folder, clearing the old name first and
 * removing the partial copy when the copying fails.
 */
#include "engine/worker_audio_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/errors.h"

namespace tavrin {

namespace {

// Closes the descriptor on every return path. Build it in place and never copy it: both copies
// would close the same number.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // A write may take fewer bytes than asked, so the loop moves on by what was taken.
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= std::size_t(wrote);
  }
  return true;
}

// Copies until the end of `in`; false with errno set on a failure.
bool copyAll(int in, int out) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!writeAll(out, buffer, std::size_t(got))) return false;
  }
}

}  // namespace

platform::Result<void> copyIntoWorkerFolder(const std::filesystem::path& source,
                                            const std::filesystem::path& destination) {
  Descriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return posixErrorValue(errno);
  // A name that does not exist yet is fine; another failure ends the copy before anything is
  // created.
  if (::unlink(destination.c_str()) != 0 && errno != ENOENT) return posixErrorValue(errno);
  Descriptor out{::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) return posixErrorValue(errno);
  if (::fchmod(out.fd, 0600) != 0 || !copyAll(in.fd, out.fd)) {
    // Kept now because unlink may overwrite errno.
    const int saved = errno;
    ::unlink(destination.c_str());
    return posixErrorValue(saved);
  }
  return platform::success();
}

}  // namespace tavrin
