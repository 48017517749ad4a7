/*
 * Reads, creates, replaces and removes files through POSIX calls, with read and write failures
 * returned as a ReadStatus or an errno. replaceAtomically joins three steps: temporarySibling
 * picks a fresh name, createExclusive writes and syncs the bytes there, and rename puts the
 * finished file in the target's place. removeTree opens the folder and lets removeContents walk
 * down from that descriptor.
 */
#include "foundation/safe_file.h"

#include "platform/process.h"
#include "platform/uuid.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tavrin::safe_file {
namespace {

ReadResult failure(ReadStatus status, int error = 0) {
  ReadResult result;
  result.status = status;
  result.error = error;
  return result;
}

// One write may take fewer bytes than asked, so the view is shortened by what went out and the
// rest is tried again. An interrupted call is repeated.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Removes what the open folder holds; `depth` bounds a hostile nesting.
void removeContents(int dirFd, int depth) {
  // Anything nested deeper stays, and so do the folders above it, because AT_REMOVEDIR needs an
  // empty folder.
  if (depth > 64) return;
  // closedir closes the descriptor it is given, while dirFd is still needed for the removals
  // below.
  const int listFd = ::dup(dirFd);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    // Files and links go at the first try. For a folder this fails, and it is then opened, emptied
    // and removed.
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) continue;
    const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    removeContents(child, depth + 1);
    ::close(child);
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

ReadResult readNoFollow(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK keeps a FIFO planted at the path from blocking the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int error = errno;
    return failure(error == ELOOP ? ReadStatus::symlink : ReadStatus::failed, error);
  }
  const platform::UniqueFd descriptor(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failure(ReadStatus::failed, errno);
  if (!S_ISREG(info.st_mode)) return failure(ReadStatus::notRegular);
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit) {
    return failure(ReadStatus::tooLarge);
  }
  ReadResult result;
  result.mode = info.st_mode & 07777;
  std::size_t cap = limit + 1;  // one byte more tells a file that grew past the limit
  // One byte more than the reported size lets an unchanged file reach its end without growing the
  // buffer: 10 bytes get a buffer of 11, then one read returns 10 and the next 0.
  result.bytes.resize(std::min<std::size_t>(cap, static_cast<std::size_t>(info.st_size) + 1));
  std::size_t filled = 0;
  while (filled < cap) {
    // Needed when the file holds more than fstat reported. With a reported size of 0 the buffer
    // starts at 1 byte and grows to 4098, or to cap if that is smaller.
    if (filled == result.bytes.size()) result.bytes.resize(std::min(cap, filled * 2 + 4096));
    ssize_t n = ::read(fd, result.bytes.data() + filled, result.bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(ReadStatus::failed, errno);
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > limit) return failure(ReadStatus::tooLarge);
  result.bytes.resize(filled);
  result.status = ReadStatus::ok;
  return result;
}

int createExclusive(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  int error = 0;
  // fchmod sets the exact mode, since the umask may have cleared bits at open. EIO fills in when
  // errno is 0, so a failure is not returned as success.
  if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) error = errno ? errno : EIO;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(path.c_str());
  return error;
}

int makeFolders(const std::filesystem::path& folder, mode_t mode) {
  if (folder.empty()) return 0;
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    // For "/a/b" the loop tries "/", "/a" and "/a/b", accepting what exists. EEXIST does not tell
    // a folder from a file, hence the stat at the end, which also accepts a link to a folder.
    if (::mkdir(built.c_str(), mode) == 0 || errno == EEXIST) continue;
    return errno;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

std::string_view readProblem(const ReadResult& read) {
  switch (read.status) {
    case ReadStatus::ok:
      return {};
    case ReadStatus::symlink:
      return "link";
    case ReadStatus::notRegular:
      return "not-regular-file";
    case ReadStatus::tooLarge:
      return "too-large";
    case ReadStatus::failed:
      break;
  }
  return read.error == ENOENT ? "missing" : "unreadable";
}

int makePrivateFolder(const std::filesystem::path& folder) {
  if (const int error = makeFolders(folder, 0700); error != 0) return error;
  return ::chmod(folder.c_str(), 0700) == 0 ? 0 : errno;
}

std::filesystem::path temporarySibling(const std::filesystem::path& target, std::string_view prefix) {
  // Placed in the target's own folder because rename cannot cross file systems.
  return target.parent_path() / (std::string(prefix) + newUUIDString());
}

int replaceAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode,
                      std::string_view prefix, bool* createFailed) {
  if (createFailed) *createFailed = false;
  std::filesystem::path temporary = temporarySibling(target, prefix);
  int error = createExclusive(temporary, bytes, mode);
  if (error != 0) {
    // Set for a failed write or sync too, not just a failed open; createExclusive has by then
    // unlinked what it made.
    if (createFailed) *createFailed = true;
    return error;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    return error;
  }
  return 0;
}

void removeTree(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlink(folder.c_str());  // a link or file planted in its place
    return;
  }
  removeContents(fd, 0);
  ::close(fd);
  ::rmdir(folder.c_str());
}

std::string newUUIDString() { return platform::Uuid::random().string(); }

}  // namespace tavrin::safe_file
