// The worker's bounds on what it takes from the machine, set in the worker
// before it is confined (it cannot raise them): address space per process,
// file size, and, where the kernel counts them, processes. The kernel does not
// count root's processes against RLIMIT_NPROC, so a worker started as root is
// bounded by its supervisor instead (supervisor.h), which ends it once its tree
// holds more than kMaxProcesses. The bounds sit well above the real engine's
// need (one interpreter and up to 8 decoder processes of about 300 MiB
// address space each, two threads each).
#pragma once

#include <sys/resource.h>

#include <string>

namespace tavrin::sandbox {

inline constexpr rlim_t kMaxProcesses = 256;  // tasks: threads count too
inline constexpr rlim_t kMaxAddressSpace = rlim_t{4} << 30;
inline constexpr rlim_t kMaxFileSize = rlim_t{512} << 20;
// Free space the worker must leave on its folder's disk (for recordings).
inline constexpr long long kSpaceReserve = 512ll << 20;

// Whether RLIMIT_NPROC bounds the calling user (not root).
bool processesCounted();

// Empty on success, else why a bound could not be set. `ownUserNamespace`:
// the count of processes starts in the worker's own user namespace; without
// one the user's other processes count too, and the bound is set above them.
std::string applyLimits(bool ownUserNamespace);

// The address-space bound, set last, just before the worker's program is
// started: a tool built with AddressSanitizer already holds more address
// space than the bound, so after it nothing but exec may map memory.
std::string limitAddressSpace();

}  // namespace tavrin::sandbox
