/*
 * Holds a root folder by its descriptor and works inside it with calls relative to that
 * descriptor, so replacing the path after open does not redirect them. System call failures come
 * back as Result values. Removal goes depth first: removeTreeAt opens a name under its parent's
 * descriptor, lists it with namesOf, recurses into the children and then removes the emptied
 * folder.
 */
#include "foundation/private_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "foundation/errors.h"
#include "foundation/safe_file.h"

namespace tavrin {

namespace {

platform::Error notARealFolder(const std::filesystem::path& path) {
  return textRulesErrorValue(path.filename().string() + " is not a real folder");
}

// Reads the names of an open folder; takes its own copy of the descriptor.
platform::Result<std::vector<std::string>> namesOf(int folder) {
  // closedir closes the descriptor it works on, so it gets a copy and the caller's stays open.
  // Both share one read position, which is why the stream is rewound before reading; otherwise a
  // second listing would start at the end.
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return posixErrorValue(errno);
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(copy);
    return posixErrorValue(error);
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

platform::Result<void> removeTreeAt(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return platform::success();
    // These two errors mean the name is a file or a link, not a folder. It is then unlinked
    // itself, so a link goes and its target stays. A name that is already gone counts as removed.
    if (errno != ENOTDIR && errno != ELOOP) return posixErrorValue(errno);
    if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return posixErrorValue(errno);
    return platform::success();
  }
  // The list is complete before the first child is removed, so no directory stream is being read
  // while its entries change.
  auto names = namesOf(fd);
  if (!names) {
    ::close(fd);
    return names.error();
  }
  for (const auto& child : *names) {
    if (auto removed = removeTreeAt(fd, child); !removed) {
      ::close(fd);
      return removed;
    }
  }
  ::close(fd);
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return posixErrorValue(errno);
  return platform::success();
}

}  // namespace

platform::Result<PrivateRoot> PrivateRoot::open(const std::filesystem::path& path, Create create) {
  if (create == Create::withParents) {
    const auto parent = path.parent_path();
    if (!parent.empty()) {
      if (const int error = safe_file::makeFolders(parent, permissions)) return posixErrorValue(error);
    }
    // Something already at the path is accepted for now; the open below decides whether it is a
    // real folder.
    if (::mkdir(path.c_str(), permissions) != 0 && errno != EEXIST) return posixErrorValue(errno);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return notARealFolder(path);
    return posixErrorValue(errno);
  }
  return PrivateRoot(fd, path);
}

bool PrivateRoot::isMissing(const platform::Error& error) {
  return error.domain == kPosixErrorDomain && error.code == ENOENT;
}

PrivateRoot::PrivateRoot(PrivateRoot&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PrivateRoot& PrivateRoot::operator=(PrivateRoot&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  // The source is left with -1, so its destructor closes nothing and the descriptor has a single
  // owner.
  fd_ = std::exchange(other.fd_, -1);
  path_ = std::move(other.path_);
  return *this;
}

PrivateRoot::~PrivateRoot() {
  if (fd_ >= 0) ::close(fd_);
}

platform::Result<void> PrivateRoot::protect() const {
  if (::fchmod(fd_, permissions) != 0) return posixErrorValue(errno);
  return platform::success();
}

platform::Result<std::vector<std::string>> PrivateRoot::names() const { return namesOf(fd_); }

platform::Result<void> PrivateRoot::makeFolder(const std::string& name) const {
  // Fails with EEXIST when the name is already taken, even by a folder.
  if (::mkdirat(fd_, name.c_str(), permissions) != 0) return posixErrorValue(errno);
  return platform::success();
}

platform::Result<void> PrivateRoot::removeTree(const std::string& name) const { return removeTreeAt(fd_, name); }

}  // namespace tavrin
