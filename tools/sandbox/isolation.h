// The namespaces around the worker, where the kernel lets this process make
// them (as root, or through an unprivileged user namespace):
// - a network namespace with only loopback, when the profile allows a model
//   port: a relay on the host's network carries that one port in, so the
//   worker reaches the model server on loopback and no other address;
// - a pid namespace, when Landlock cannot scope signals (before ABI 6): the
//   worker sees no process outside its own tree. The worker must then be a
//   child: the calling process stays as its supervisor, leads its own process
//   group, turns a stop signal into the worker's end, and exits as the worker
//   did. The worker dies with the supervisor.
// Without them the caller still confines the worker with Landlock and seccomp;
// `Isolation` says what was made, for the report.
#pragma once

#include <string>

#include "sandbox_profile.h"

namespace tavrin::sandbox {

struct Isolation {
  bool user = false;      // a user namespace carries the others (not root)
  bool network = false;   // loopback only, the model port relayed
  bool pids = false;      // own pid namespace
  std::string error;      // set when a namespace was made but could not be set up
};

struct IsolationNeeds {
  bool network = false;
  bool pids = false;
};

// Makes the namespaces asked for. In the pid namespace case it returns only in
// the worker (the child); the supervisor never returns. When the kernel refuses
// the namespaces, returns an Isolation with nothing made.
Isolation isolate(const SandboxProfile& profile, IsolationNeeds needs);

}  // namespace tavrin::sandbox
