// The worker's separation from the rest of the system, made before it is
// confined. The calling process always stays as the worker's supervisor
// (supervisor.h) and the worker runs as its child, in a new session without a
// controlling terminal. Where the kernel lets this process make namespaces (as
// root, or through an unprivileged user namespace), the worker also gets:
// - a pid namespace of its own, with its own /proc: it sees no process outside
//   its tree, and every process in it ends with the worker;
// - an IPC namespace of its own (no SysV object or POSIX queue of the host);
// - a /dev holding only null, zero, full, random and urandom;
// - a mount namespace in which everything but its folder is read-only
//   (read_only_mounts.h);
// - a network namespace with only loopback, when it needs a model port: a
//   relay on the host's network carries that one port in, so the worker
//   reaches the model server on loopback and no other address.
// Without them the supervisor still ends every descendant, and Landlock and
// seccomp still confine the worker; `Isolation` says what was made, for the
// report. The worker's limits (worker_limits.h) are set on every path.
#pragma once

#include <string>

#include "sandbox_profile.h"

namespace tavrin::sandbox {

struct Isolation {
  bool user = false;      // a user namespace carries the others (not root)
  bool mounts = false;    // everything but the worker's folder read-only
  bool network = false;   // loopback only, the model port relayed
  bool pids = false;      // own pid namespace
  bool proc = false;      // its own /proc (the pid namespace's)
  bool ipc = false;       // own IPC namespace
  std::string error;      // set when the worker could not be set apart
};

enum class ModelPortRoute { none, relayed };

// Returns only in the worker (the child); the supervisor never returns. When
// the kernel refuses the namespaces, the worker is still a child in its own
// session and `Isolation` names no namespace.
Isolation isolate(const SandboxProfile& profile, ModelPortRoute route);

}  // namespace tavrin::sandbox
