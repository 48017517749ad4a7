#include "read_only_mounts.h"

#include <fcntl.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace tavrin::sandbox {
namespace {

MountOutcome failure(const char* what) { return {MountResult::failed, std::string(what) + ": " + std::strerror(errno)}; }

int setAttributes(const std::string& path, unsigned flags, std::uint64_t set, std::uint64_t clear) {
  mount_attr attributes{};
  attributes.attr_set = set;
  attributes.attr_clr = clear;
  return mount_setattr(AT_FDCWD, path.c_str(), flags, &attributes, sizeof attributes);
}

}  // namespace

MountOutcome makeAllButFolderReadOnly(const std::string& folder) {
  // Nothing done here may reach the host's mounts.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return {MountResult::notMade, {}};
  // The folder becomes a mount of its own, so it can stay writable below a read-only parent.
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return {MountResult::notMade, {}};
  // All or nothing: a mount that cannot be changed leaves every mount as it was.
  if (setAttributes("/", AT_RECURSIVE, MOUNT_ATTR_RDONLY, 0) != 0) return {MountResult::notMade, {}};
  if (setAttributes(folder, 0, 0, MOUNT_ATTR_RDONLY) != 0) return failure("writable folder");
  return {MountResult::readOnly, {}};
}

}  // namespace tavrin::sandbox
