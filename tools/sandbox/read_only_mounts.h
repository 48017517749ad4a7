// The worker's view of the file system, in its own mount namespace: every
// mount read-only except the worker's folder, so no file outside it can have
// its mode, owner, times, extended attributes or inode flags changed, by path
// or through a descriptor opened there. /dev is its own, holding only null,
// zero, full, random and urandom (and the links to the process's own streams):
// no terminal, ptmx or shared memory of the user is there to open.
// Nothing propagates back to the host. Call after entering a new mount
// namespace, before the worker is confined.
#pragma once

#include <string>

namespace tavrin::sandbox {

enum class MountResult { readOnly, notMade, failed };

struct MountOutcome {
  MountResult result = MountResult::failed;
  std::string error;  // set when failed
};

// `notMade`: the kernel refused before any mount became read-only (the worker
// then sees the mounts as they are); `failed`: the mounts are read-only but the
// folder could not be made writable again.
MountOutcome makeAllButFolderReadOnly(const std::string& folder);

}  // namespace tavrin::sandbox
