#include "confine.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/prctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "syscall_filter.h"

namespace tavrin::sandbox {
namespace {

// Landlock's kernel interface, declared here because the distribution's headers
// predate its network rules.
struct RulesetAttr {
  uint64_t handledAccessFs;
  uint64_t handledAccessNet;  // ABI 4
  uint64_t scoped;            // ABI 6
};
struct __attribute__((packed)) PathBeneathAttr {
  uint64_t allowedAccess;
  int32_t parentFd;
};
struct NetPortAttr {
  uint64_t allowedAccess;
  uint64_t port;
};

constexpr long kCreateRuleset = 444;
constexpr long kAddRule = 445;
constexpr long kRestrictSelf = 446;
constexpr uint32_t kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;
constexpr int kRuleNetPort = 2;

constexpr uint64_t kFsWriteFile = 1ull << 1;
constexpr uint64_t kFsReadFile = 1ull << 2;
constexpr uint64_t kFsReadDir = 1ull << 3;
constexpr uint64_t kFsRemoveDir = 1ull << 4;
constexpr uint64_t kFsRemoveFile = 1ull << 5;
constexpr uint64_t kFsMakeChar = 1ull << 6;
constexpr uint64_t kFsMakeDir = 1ull << 7;
constexpr uint64_t kFsMakeReg = 1ull << 8;
constexpr uint64_t kFsMakeSock = 1ull << 9;
constexpr uint64_t kFsMakeFifo = 1ull << 10;
constexpr uint64_t kFsMakeBlock = 1ull << 11;
constexpr uint64_t kFsMakeSym = 1ull << 12;
constexpr uint64_t kFsRefer = 1ull << 13;     // ABI 2
constexpr uint64_t kFsTruncate = 1ull << 14;  // ABI 3
constexpr uint64_t kFsIoctlDev = 1ull << 15;  // ABI 5
constexpr uint64_t kNetBindTcp = 1ull << 0;   // ABI 4
constexpr uint64_t kNetConnectTcp = 1ull << 1;
constexpr uint64_t kScopeAbstractUnix = 1ull << 0;  // ABI 6
constexpr uint64_t kScopeSignal = 1ull << 1;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

uint64_t writeRights(int abi) {
  uint64_t rights = kFsWriteFile | kFsRemoveDir | kFsRemoveFile | kFsMakeChar | kFsMakeDir | kFsMakeReg |
                    kFsMakeSock | kFsMakeFifo | kFsMakeBlock | kFsMakeSym;
  if (abi >= 2) rights |= kFsRefer;
  if (abi >= 3) rights |= kFsTruncate;
  return rights;
}

std::string addPathRule(int ruleset, const std::string& path, uint64_t rights) {
  Fd target{open(path.c_str(), O_PATH | O_CLOEXEC)};
  if (target.fd < 0) return errnoText(("cannot open " + path).c_str());
  // A file takes only a file's rights.
  struct stat info {};
  if (fstat(target.fd, &info) == 0 && !S_ISDIR(info.st_mode)) rights &= ~kFsReadDir;
  PathBeneathAttr attr{rights, target.fd};
  if (syscall(kAddRule, ruleset, kRulePathBeneath, &attr, 0) != 0) return errnoText("landlock path rule");
  return {};
}

// The devices a program may read: a terminal, a disk or the user's shared
// memory under /dev is none of them.
constexpr const char* kReadableDevices[] = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"};

// Reading stays allowed everywhere but under /dev: each entry of "/" but "dev"
// gets its own rule, so a new top-level folder is unreadable rather than a way
// around. An entry that cannot be opened stays unreadable.
std::string allowReadsOutsideDev(int ruleset) {
  DIR* root = opendir("/");
  if (root == nullptr) return errnoText("cannot list /");
  while (const dirent* entry = readdir(root)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "dev") continue;
    // A link at the top (bin -> usr/bin) is followed: its target is read through it.
    (void)addPathRule(ruleset, "/" + name, kFsReadFile | kFsReadDir);
  }
  closedir(root);
  for (const char* device : kReadableDevices) {
    if (access(device, F_OK) == 0) {
      if (auto error = addPathRule(ruleset, device, kFsReadFile); !error.empty()) return error;
    }
  }
  return {};
}

std::string applyLandlock(const SandboxProfile& profile, int abi) {
  if (abi <= 0) return "Landlock is not available in this kernel";
  const bool netRules = abi >= kNetworkAbi;
  const uint64_t writes = writeRights(abi);
  const uint64_t reads = kFsReadFile | kFsReadDir;
  // ABI 5: no device ioctl at all, a terminal's included; none is granted.
  const uint64_t devices = abi >= 5 ? kFsIoctlDev : 0;
  const bool scopes = abi >= kScopeAbi;
  RulesetAttr attr{writes | reads | devices, netRules ? (kNetBindTcp | kNetConnectTcp) : 0,
                   scopes ? (kScopeAbstractUnix | kScopeSignal) : 0};
  // An older kernel knows only the leading fields.
  const std::size_t size = scopes ? sizeof attr : netRules ? offsetof(RulesetAttr, scoped)
                                                           : offsetof(RulesetAttr, handledAccessNet);
  Fd ruleset{static_cast<int>(syscall(kCreateRuleset, &attr, size, 0))};
  if (ruleset.fd < 0) return errnoText("landlock ruleset");

  if (auto error = addPathRule(ruleset.fd, profile.writableFolder, writes | reads); !error.empty()) return error;
  if (auto error = allowReadsOutsideDev(ruleset.fd); !error.empty()) return error;
  if (auto error = addPathRule(ruleset.fd, "/dev/null", kFsWriteFile | kFsReadFile | (abi >= 3 ? kFsTruncate : 0));
      !error.empty()) {
    return error;
  }
  if (netRules && profile.allowedTcpPort) {
    NetPortAttr port{kNetConnectTcp, static_cast<uint64_t>(*profile.allowedTcpPort)};
    if (syscall(kAddRule, ruleset.fd, kRuleNetPort, &port, 0) != 0) return errnoText("landlock port rule");
  }
  if (syscall(kRestrictSelf, ruleset.fd, 0) != 0) return errnoText("landlock restrict");
  return {};
}

// Root's capabilities would let the worker pass file modes, load modules or type
// into any terminal: the worker keeps none, and gains none on exec.
std::string dropCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, 2> held{};
  if (syscall(SYS_capget, &header, held.data()) != 0) return errnoText("capabilities");
  const bool any = std::any_of(held.begin(), held.end(), [](const auto& set) {
    return set.effective != 0 || set.permitted != 0 || set.inheritable != 0;
  });
  if (!any) return {};
  for (int capability = 0; capability < 64; ++capability) {
    if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EINVAL) return errnoText("capability bound");
  }
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  std::array<__user_cap_data_struct, 2> none{};
  if (syscall(SYS_capset, &header, none.data()) != 0) return errnoText("capabilities");
  return {};
}

}  // namespace

int landlockAbi(int cap) {
  const long abi = syscall(kCreateRuleset, nullptr, 0, kCreateRulesetVersion);
  if (abi <= 0) return 0;
  return static_cast<int>(std::min<long>(abi, cap));
}

std::string confineProcess(const SandboxProfile& profile, int abi, RestOfSystem rest, std::string* notice) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errnoText("no-new-privileges");
  if (auto error = dropCapabilities(); !error.empty()) return error;
  if (auto error = applyLandlock(profile, abi); !error.empty()) return error;
  const bool netRules = abi >= kNetworkAbi;
  if (!netRules && profile.allowedTcpPort && notice) {
    *notice = "Landlock ABI " + std::to_string(abi) + " has no TCP rules: every IP socket is denied, so the " +
              "language-model connection (localhost:" + std::to_string(*profile.allowedTcpPort) +
              ") is unavailable on this kernel";
  }
  SyscallFilterPlan filter;
  filter.tcpSockets = netRules && profile.allowedTcpPort.has_value();
  filter.metadataEverywhere = rest != RestOfSystem::readOnly;
  filter.truncationByAnyOpen = abi < 3;
  return applySyscallFilter(filter);
}

}  // namespace tavrin::sandbox
