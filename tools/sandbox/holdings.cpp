/*
 * Turns the profile, the Landlock ABI and the record of namespaces made into one line of text that
 * reports the confinement. Small helpers each work out one value, and holdingsLine joins them in a
 * fixed order. Nothing is probed or changed here apart from asking processesCounted(), so the
 * Isolation passed in must already be filled in by isolate().
 */
#include "holdings.h"

#include <vector>

#include "confine.h"
#include "worker_limits.h"

namespace tavrin::sandbox {
namespace {

// Joins with commas and no trailing one: "user" and "mount" give "user,mount". An empty list gives
// `otherwise`, so a key is not left without a value.
std::string joined(const std::vector<const char*>& names, const char* otherwise) {
  std::string list;
  for (const char* name : names) list += (list.empty() ? "" : ",") + std::string(name);
  return list.empty() ? otherwise : list;
}

// Below ABI 4 the answer is "none" even with a port in the profile, because confineProcess then
// denies every IP socket. With port 8080 and a network namespace it is "loopback-port-8080".
std::string ipHeld(const SandboxProfile& profile, int abi, const Isolation& isolation) {
  if (!profile.allowedTcpPort || abi < kNetworkAbi) return "none";
  const std::string port = std::to_string(*profile.allowedTcpPort);
  // Landlock's port rule names no address: only the namespace keeps it on loopback.
  return (isolation.network ? "loopback-port-" : "any-address-port-") + port;
}

std::string signalsHeld(int abi, const Isolation& isolation) {
  std::vector<const char*> held;
  if (abi >= kScopeAbi) held.push_back("landlock-scope");
  if (isolation.pids) held.push_back("pid-namespace");
  return joined(held, "unrestricted");
}

std::string namespacesHeld(const Isolation& isolation) {
  std::vector<const char*> made;
  if (isolation.user) made.push_back("user");
  if (isolation.mounts) made.push_back("mount");
  if (isolation.ipc) made.push_back("ipc");
  if (isolation.network) made.push_back("net");
  if (isolation.pids) made.push_back("pid");
  if (isolation.proc) made.push_back("proc");
  return joined(made, "none");
}

// Read-only mounts keep other files' modes, times and attributes; seccomp refuses
// locks, and without the mounts refuses those changes on every file.
std::string metadataHeld(const Isolation& isolation) {
  return isolation.mounts ? "read-only-mounts,seccomp" : "seccomp";
}

}  // namespace

// The application parses this text, so a changed key or separator must be changed in its reader
// too.
std::string holdingsLine(const SandboxProfile& profile, int abi, const Isolation& isolation) {
  return "tavrin-sandbox: holds files=landlock-abi-" + std::to_string(abi) + " ip=" + ipHeld(profile, abi, isolation) +
         " unix_sockets=" + (abi >= kScopeAbi ? "seccomp,landlock-scope" : "seccomp") +
         " signals=" + signalsHeld(abi, isolation) + " namespaces=" + namespacesHeld(isolation) +
         " metadata=" + metadataHeld(isolation) + " terminal=new-session,seccomp,landlock" + (isolation.mounts ? ",own-dev" : "") +
         " descendants=" + (isolation.pids ? "pid-namespace,subreaper" : "subreaper") +
         " limits=memory,file-size," + (processesCounted() ? "processes" : "process-watch");
}

}  // namespace tavrin::sandbox
