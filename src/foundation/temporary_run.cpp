/*
 * Makes the run's folder, and tells living runs from ended ones by trying their locks. The object
 * made by open() owns the lock's descriptor until close() or destruction, and a move hands that
 * ownership on. endedRuns() only lists folders; it removes nothing.
 */
#include "foundation/temporary_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "foundation/errors.h"
#include "foundation/safe_file.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

constexpr int kRunLockFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;

bool hasRunPrefix(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Whether a living run holds the folder's lock; a missing lock file means no.
bool heldByLivingRun(const fs::path& folder) {
  const int fd = ::open((folder / TemporaryRun::lockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  // No lock file, or a symbolic link in its place (ELOOP from O_NOFOLLOW), counts as not held. Any
  // other failure, such as EACCES, counts as held, so a folder that cannot be judged is left
  // alone.
  if (fd < 0) return errno != ENOENT && errno != ELOOP;
  // A flock belongs to one opening of the file, so this process's own run folder reads as held
  // too. A lock won here goes again with the close.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace

platform::Result<TemporaryRun> TemporaryRun::open(const fs::path& root) {
  const std::string id = safe_file::newUUIDString();
  // The leading dot makes hasRunPrefix() fail, so endedRuns() passes over a half-made folder.
  const fs::path hidden = root / ("." + std::string(folderPrefix) + id);
  const fs::path folder = root / (std::string(folderPrefix) + id);
  if (::mkdir(hidden.c_str(), 0700) != 0) return posixErrorValue(errno);
  const int lock = ::open((hidden / lockName).c_str(), kRunLockFlags, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0 || ::rename(hidden.c_str(), folder.c_str()) != 0) {
    // Saved first, since the cleanup calls may overwrite errno.
    const int error = errno;
    if (lock >= 0) ::close(lock);
    safe_file::removeTree(hidden);
    return posixErrorValue(error);
  }
  return TemporaryRun(folder, lock);
}

// The source is left with -1, so its destructor returns early and does not unlink the lock file of
// the moved run.
TemporaryRun::TemporaryRun(TemporaryRun&& other) noexcept
    : folder_(std::move(other.folder_)), lock_(std::exchange(other.lock_, -1)) {}

// Destroyed, the run has ended in order (an exit, a duplicate launch leaving
// at once): only a killed run leaves its folder behind.
TemporaryRun::~TemporaryRun() { close(); }

void TemporaryRun::close() {
  if (lock_ < 0) return;
  ::unlink((folder_ / lockName).c_str());
  ::close(lock_);
  lock_ = -1;
  ::rmdir(folder_.c_str());  // only when empty
}

std::vector<fs::path> TemporaryRun::endedRuns(const fs::path& root) {
  std::vector<fs::path> ended;
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (!hasRunPrefix(it->path().filename().string(), folderPrefix)) continue;
    struct stat info {};
    // lstat does not follow links, so a link with the right name is skipped, as are other users'
    // folders.
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (!heldByLivingRun(it->path())) ended.push_back(it->path());
  }
  return ended;
}

}  // namespace tavrin
