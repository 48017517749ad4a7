#include "read_only_mounts.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace tavrin::sandbox {
namespace {

MountOutcome failure(const char* what) { return {MountResult::failed, std::string(what) + ": " + std::strerror(errno)}; }

int setAttributes(const std::string& path, unsigned flags, std::uint64_t set, std::uint64_t clear) {
  mount_attr attributes{};
  attributes.attr_set = set;
  attributes.attr_clr = clear;
  return mount_setattr(AT_FDCWD, path.c_str(), flags, &attributes, sizeof attributes);
}

constexpr const char* kDevices[] = {"null", "zero", "full", "random", "urandom"};

// A /dev of its own: a small tmpfs holding only the devices a program needs,
// each bound from the host's node (a namespace cannot make nodes), and the
// links to the process's own streams. No terminal, no ptmx, no shared memory.
MountOutcome replaceDev() {
  int nodes[std::size(kDevices)];
  for (std::size_t i = 0; i < std::size(kDevices); ++i) {
    nodes[i] = open((std::string("/dev/") + kDevices[i]).c_str(), O_PATH | O_CLOEXEC);
  }
  // Refused before anything changed: the worker goes on as without namespaces.
  MountOutcome outcome{MountResult::readOnly, {}};
  if (mount("tavrin-dev", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "size=64k,nr_inodes=32,mode=0755") != 0) {
    outcome = {MountResult::notMade, {}};
  }
  for (std::size_t i = 0; i < std::size(kDevices) && outcome.result == MountResult::readOnly; ++i) {
    if (nodes[i] < 0) continue;
    const std::string target = std::string("/dev/") + kDevices[i];
    const std::string source = "/proc/self/fd/" + std::to_string(nodes[i]);
    const int made = open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (made >= 0) close(made);
    if (made < 0 || mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) outcome = failure(target.c_str());
  }
  for (int node : nodes) {
    if (node >= 0) close(node);
  }
  if (outcome.result != MountResult::readOnly) return outcome;
  const std::pair<const char*, const char*> links[] = {{"/proc/self/fd", "/dev/fd"},
                                                       {"/proc/self/fd/0", "/dev/stdin"},
                                                       {"/proc/self/fd/1", "/dev/stdout"},
                                                       {"/proc/self/fd/2", "/dev/stderr"}};
  for (const auto& [to, from] : links) {
    if (symlink(to, from) != 0) return failure(from);
  }
  return outcome;
}

}  // namespace

MountOutcome makeAllButFolderReadOnly(const std::string& folder) {
  // Nothing done here may reach the host's mounts.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return {MountResult::notMade, {}};
  // The folder becomes a mount of its own, so it can stay writable below a read-only parent.
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return {MountResult::notMade, {}};
  if (auto dev = replaceDev(); dev.result != MountResult::readOnly) return dev;
  // All or nothing: a mount that cannot be changed leaves every mount as it was.
  if (setAttributes("/", AT_RECURSIVE, MOUNT_ATTR_RDONLY, 0) != 0) return {MountResult::notMade, {}};
  if (setAttributes(folder, 0, 0, MOUNT_ATTR_RDONLY) != 0) return failure("writable folder");
  return {MountResult::readOnly, {}};
}

}  // namespace tavrin::sandbox
