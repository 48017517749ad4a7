/*
 * Builds the data folder piece by piece, then opens and locks one file in it, and returns the
 * outcome as a value. The caller owns the descriptor of an acquired attempt and must keep it open
 * for as long as it wants the lock.
 */
#include "controller/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin {

bool makePrivateFolders(const std::filesystem::path& folder, std::string& errorDescription,
                        std::filesystem::path* failedAt) {
  auto fail = [&](const std::filesystem::path& where, int error) {
    errorDescription = std::strerror(error);
    if (failedAt) *failedAt = where;
    return false;
  };
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    // EEXIST also comes back for a plain file, so it only means carry on; the check after the loop
    // decides whether the end is a directory. For /a/b the calls are /, /a and /a/b.
    if (::mkdir(built.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return fail(built, errno);
  }
  struct stat info = {};
  if (::stat(folder.c_str(), &info) != 0) return fail(folder, errno);
  if (!S_ISDIR(info.st_mode)) return fail(folder, ENOTDIR);
  return true;
}

InstanceLockAttempt acquireInstanceLock(const std::filesystem::path& folder) {
  InstanceLockAttempt attempt;
  if (!makePrivateFolders(folder, attempt.errorDescription, &attempt.failedAt)) {
    attempt.outcome = InstanceLockAttempt::Outcome::directoryUnavailable;
    return attempt;
  }
  const auto file = folder / kInstanceLockFileName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    attempt.outcome = InstanceLockAttempt::Outcome::openFailed;
    attempt.error = errno;
    return attempt;
  }
  if (::fchmod(fd, 0600) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    attempt.outcome = InstanceLockAttempt::Outcome::lockHeld;
    // Saved before close, which may overwrite errno.
    attempt.error = errno;
    ::close(fd);
    return attempt;
  }
  attempt.outcome = InstanceLockAttempt::Outcome::acquired;
  attempt.descriptor = fd;
  return attempt;
}

}  // namespace tavrin
