/*
 * Sets the worker's resource limits, soft and hard together, so that without privilege they cannot
 * be raised again. File size, core and task limits are set in one call; address space has its own,
 * which main makes just before the exec. An empty string means success; otherwise the text names
 * the limit that failed, and those set before it stay in force.
 */
#include "worker_limits.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tavrin::sandbox {
namespace {

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Never above the hard limit already set: lowering needs no privilege.
bool setBoth(int resource, rlim_t value) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return false;
  // With a hard limit of 100 and a value of 500, both limits become 100.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < value) value = limit.rlim_max;
  limit = {value, value};
  return setrlimit(resource, &limit) == 0;
}

// The tasks (threads) of every process whose real user is `uid`.
rlim_t tasksOf(uid_t uid) {
  rlim_t tasks = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/status";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) continue;
    text[n] = '\0';
    // The leading newline ties each match to the start of a line. The first number after Uid: is
    // the real user.
    const char* user = std::strstr(text, "\nUid:");
    const char* threads = std::strstr(text, "\nThreads:");
    if (user == nullptr || threads == nullptr) continue;
    if (static_cast<uid_t>(std::strtoul(user + 5, nullptr, 10)) != uid) continue;
    tasks += std::strtoul(threads + 9, nullptr, 10);
  }
  closedir(proc);
  return tasks;
}

}  // namespace

bool processesCounted() { return getuid() != 0; }

std::string limitAddressSpace() {
  return setBoth(RLIMIT_AS, kMaxAddressSpace) ? std::string() : errnoText("address-space limit");
}

std::string applyLimits(bool ownUserNamespace) {
  if (!setBoth(RLIMIT_FSIZE, kMaxFileSize)) return errnoText("file-size limit");
  if (!setBoth(RLIMIT_CORE, 0)) return errnoText("core limit");
  if (!processesCounted()) return {};
  // RLIMIT_NPROC is checked against all of the user's tasks, not just the worker's: with 300
  // already running, the limit becomes 300 + kMaxProcesses, or the worker could be refused its
  // first fork.
  const rlim_t others = ownUserNamespace ? 0 : tasksOf(getuid());
  if (!setBoth(RLIMIT_NPROC, others + kMaxProcesses)) return errnoText("process limit");
  return {};
}

}  // namespace tavrin::sandbox
