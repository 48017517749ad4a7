// The one line the sandbox tool writes on standard error before the command
// starts, naming what the confinement holds on this kernel. The application
// reads it back from the worker's error log for its start log line, so its
// shape is fixed: "tavrin-sandbox: holds " then space-separated key=value
// pairs "files", "ip", "unix_sockets", "signals", "namespaces", "metadata",
// "terminal", "descendants" and "limits", each value of lower-case letters, digits, "-"
// and ",".
#pragma once

#include <string>

#include "isolation.h"
#include "sandbox_profile.h"

namespace tavrin::sandbox {

std::string holdingsLine(const SandboxProfile& profile, int abi, const Isolation& isolation);

}  // namespace tavrin::sandbox
