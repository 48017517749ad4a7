#include "holdings.h"

#include "confine.h"

namespace tavrin::sandbox {
namespace {

std::string ipHeld(const SandboxProfile& profile, int abi, const Isolation& isolation) {
  if (!profile.allowedTcpPort || abi < kNetworkAbi) return "none";
  const std::string port = std::to_string(*profile.allowedTcpPort);
  // Landlock's port rule names no address: only the namespace keeps it on loopback.
  return (isolation.network ? "loopback-port-" : "any-address-port-") + port;
}

std::string signalsHeld(int abi, const Isolation& isolation) {
  if (abi >= kScopeAbi) return "landlock-scope";
  return isolation.pids ? "pid-namespace" : "unrestricted";
}

std::string namespacesHeld(const Isolation& isolation) {
  std::string list;
  auto add = [&](bool made, const char* name) {
    if (!made) return;
    if (!list.empty()) list += ",";
    list += name;
  };
  add(isolation.user, "user");
  add(isolation.network, "net");
  add(isolation.pids, "pid");
  return list.empty() ? "none" : list;
}

}  // namespace

std::string holdingsLine(const SandboxProfile& profile, int abi, const Isolation& isolation) {
  return "tavrin-sandbox: holds files=landlock-abi-" + std::to_string(abi) + " ip=" + ipHeld(profile, abi, isolation) +
         " unix_sockets=" + (abi >= kScopeAbi ? "seccomp,landlock-scope" : "seccomp") +
         " signals=" + signalsHeld(abi, isolation) + " namespaces=" + namespacesHeld(isolation);
}

}  // namespace tavrin::sandbox
