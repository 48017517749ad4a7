// tavrin-sandbox -p PROFILE COMMAND [ARGUMENTS...]
// Runs the command confined as the profile says. This process stays as the
// command's supervisor (the pid the application started, leading its process
// group) and the command runs as its child, set apart and confined, in a session
// of its own; everything the command starts ends with it. TAVRIN_SANDBOX_LANDLOCK_ABI
// caps the Landlock ABI it uses (tests of older kernels); a cap never loosens
// the confinement below what such a kernel gets. The first line on standard
// error names what the confinement holds. The command dies with the process
// that started this tool (TAVRIN_SANDBOX_PARENT names it): a killed app leaves
// no worker behind.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "confine.h"
#include "holdings.h"
#include "isolation.h"
#include "sandbox_profile.h"
#include "worker_limits.h"

namespace {

constexpr int kUsage = 64;
constexpr int kRefused = 65;
constexpr int kUnconfinable = 71;

int fail(int status, const std::string& why) {
  std::fprintf(stderr, "tavrin-sandbox: %s\n", why.c_str());
  return status;
}

// SIGKILL when the parent ends; the mark survives the exec below. A parent
// that ended before the mark was set is seen as a changed parent pid.
bool dieWithParent() {
  const char* parent = std::getenv("TAVRIN_SANDBOX_PARENT");
  if (parent == nullptr || *parent == '\0') return true;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  return ::getppid() == static_cast<pid_t>(std::atol(parent));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], "-p") != 0) {
    return fail(kUsage, "usage: tavrin-sandbox -p PROFILE COMMAND [ARGUMENTS...]");
  }
  if (!dieWithParent()) return fail(kRefused, "the process that started the worker is gone");
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return fail(kUnconfinable, "refusing to run unconfined: no-new-privileges");
  auto parsed = tavrin::sandbox::parseSandboxProfile(argv[2]);
  if (!parsed.profile) return fail(kRefused, "profile refused: " + parsed.error);
  int abiCap = tavrin::sandbox::kNoAbiCap;
  if (const char* cap = std::getenv("TAVRIN_SANDBOX_LANDLOCK_ABI"); cap && *cap) abiCap = std::atoi(cap);
  const int abi = tavrin::sandbox::landlockAbi(abiCap);
  if (abi <= 0) return fail(kUnconfinable, "refusing to run unconfined: Landlock is not available in this kernel");
  // The namespaces come first: Landlock and seccomp then hold the worker inside
  // them. From here on this is the worker; the supervisor never returns.
  const auto route = abi >= tavrin::sandbox::kNetworkAbi ? tavrin::sandbox::ModelPortRoute::relayed
                                                         : tavrin::sandbox::ModelPortRoute::none;
  const auto isolation = tavrin::sandbox::isolate(*parsed.profile, route);
  if (!isolation.error.empty()) return fail(kUnconfinable, "refusing to run unconfined: " + isolation.error);
  const auto rest = isolation.mounts ? tavrin::sandbox::RestOfSystem::readOnly : tavrin::sandbox::RestOfSystem::asItIs;
  std::string notice;
  if (auto error = tavrin::sandbox::confineProcess(*parsed.profile, abi, rest, &notice); !error.empty()) {
    return fail(kUnconfinable, "refusing to run unconfined: " + error);
  }
  std::fprintf(stderr, "%s\n", tavrin::sandbox::holdingsLine(*parsed.profile, abi, isolation).c_str());
  if (!notice.empty()) std::fprintf(stderr, "tavrin-sandbox: %s\n", notice.c_str());
  char** command = argv + 3;
  if (auto error = tavrin::sandbox::limitAddressSpace(); !error.empty()) {
    return fail(kUnconfinable, "refusing to run unconfined: " + error);
  }
  if (std::strchr(command[0], '/') != nullptr) {
    execv(command[0], command);
  } else {
    execvp(command[0], command);
  }
  return fail(errno == ENOENT ? 127 : 126, std::string("cannot run ") + command[0] + ": " + std::strerror(errno));
}
