// The worker's seccomp filter: what Landlock cannot say about system calls.
// - Sockets: none at all, except (when the worker has a model port and Landlock
//   has TCP rules) plain TCP on IPv4: any other family, type or protocol (UDP,
//   raw, MPTCP, SCTP, unix, netlink, packet...) is refused, and so are socket
//   pairs, listening and accepting. The allowed family and protocol are matched
//   on the whole register, so garbage in the upper bits is refused too.
// - Terminals: no terminal ioctl on any descriptor (reading or setting its
//   modes, typing into it, console commands, taking it as the controlling
//   terminal...).
// - Other processes: no SysV message queues, shared memory or semaphores, no
//   kernel keys (add_key, request_key, keyctl).
// - Files: no locks or leases on any file (a lock on a file opened only for
//   reading still blocks its owner). Where no read-only mount namespace keeps
//   the rest of the system unchangeable, also no change of any file's mode,
//   owner, times, extended attributes or inode flags, the worker's folder
//   included: seccomp cannot tell which file a descriptor names.
// - Where Landlock has no truncate right: no truncate() by path, no open with
//   O_TRUNC but for writing (which Landlock confines), no openat2 (ENOSYS).
// - No entering another namespace, no io_uring (it makes sockets unfiltered).
// A refused call fails with EACCES. Applies to the calling thread and what it
// starts; needs no-new-privileges first.
#pragma once

#include <string>

namespace tavrin::sandbox {

struct SyscallFilterPlan {
  bool tcpSockets = false;           // plain TCP on IPv4 stays possible
  bool metadataEverywhere = false;   // refuse metadata changes on every file
  bool truncationByAnyOpen = false;  // Landlock cannot refuse truncation
};

// Empty on success, else why the filter could not be loaded.
std::string applySyscallFilter(const SyscallFilterPlan& plan);

}  // namespace tavrin::sandbox
