// Applies a sandbox profile to the calling process: no new privileges, no
// capabilities (a worker started as root keeps none), Landlock rules for file
// writes, for reads (nothing under /dev but null, zero, full, random and
// urandom: no terminal, no shared memory), for device ioctls (none, ABI 5) and
// TCP, Landlock's scopes (abstract unix sockets and signals stay
// inside the worker's own tree) where the kernel has them, and the seccomp
// filter of syscall_filter.h. Below Landlock ABI 4 (no TCP rules) the file rules
// stay and seccomp denies every socket, stricter than the profile; a profile's
// loopback port is then unavailable, which `notice` says. Without Landlock it
// refuses (returns an error text) rather than run unconfined.
#pragma once

#include <string>

#include "sandbox_profile.h"

namespace tavrin::sandbox {

inline constexpr int kNoAbiCap = 1 << 30;
inline constexpr int kNetworkAbi = 4;  // TCP port rules
inline constexpr int kScopeAbi = 6;    // abstract unix socket and signal scopes

// The Landlock ABI of this kernel, limited to `cap` (a test proves the older
// kernels' paths); 0 without Landlock.
int landlockAbi(int cap = kNoAbiCap);

// Whether a mount namespace already keeps every file outside the worker's
// folder from being changed; if not, the filter refuses metadata changes on
// every file.
enum class RestOfSystem { readOnly, asItIs };

// Empty on success, else why the process could not be confined.
std::string confineProcess(const SandboxProfile& profile, int abi, RestOfSystem rest, std::string* notice = nullptr);

}  // namespace tavrin::sandbox
