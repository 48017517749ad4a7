// Applies a sandbox profile to the calling process: no new privileges, Landlock
// rules for file writes and TCP, and a seccomp filter against datagram, raw and
// packet sockets. Below Landlock ABI 4 (no TCP rules) the file rules stay and
// seccomp denies every IP socket, stricter than the profile; a profile's
// loopback port is then unavailable, which `notice` says. Without Landlock it
// refuses (returns an error text) rather than run unconfined.
#pragma once

#include <string>

#include "sandbox_profile.h"

namespace tavrin::sandbox {

inline constexpr int kNoAbiCap = 1 << 30;

// Empty on success, else why the process could not be confined. `abiCap`
// limits the Landlock ABI used (a test proves the older kernels' path).
std::string confineProcess(const SandboxProfile& profile, int abiCap = kNoAbiCap, std::string* notice = nullptr);

}  // namespace tavrin::sandbox
