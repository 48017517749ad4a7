// Applies a sandbox profile to the calling process: no new privileges, Landlock
// rules for file writes and TCP, and a seccomp filter against datagram, raw and
// packet sockets. Refuses (returns an error text) rather than run unconfined.
#pragma once

#include <string>

#include "sandbox_profile.h"

namespace tavrin::sandbox {

// Empty on success, else why the process could not be confined.
std::string confineProcess(const SandboxProfile& profile);

}  // namespace tavrin::sandbox
