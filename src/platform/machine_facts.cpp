#include "platform/machine_facts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "platform/clock.h"

namespace tavrin::platform {

namespace {

std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

MachineFacts::Settings& settings() {
  static MachineFacts::Settings current;
  return current;
}

std::string machineName() {
  utsname name{};
  if (uname(&name) != 0) return "";
  return name.machine;
}

}  // namespace

int MachineFacts::arm64() {
  {
    std::lock_guard lock(settingsMutex());
    if (settings().arm64) return *settings().arm64;
  }
  const std::string machine = machineName();
  return machine == "aarch64" || machine == "arm64" ? 1 : 0;
}

std::uint64_t MachineFacts::physicalMemoryBytes() {
  {
    std::lock_guard lock(settingsMutex());
    if (settings().physicalMemoryBytes) return *settings().physicalMemoryBytes;
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::string MachineFacts::cpuBrand() {
  {
    std::lock_guard lock(settingsMutex());
    if (settings().cpuBrand) return *settings().cpuBrand;
  }
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto start = line.find_first_not_of(" \t", colon + 1);
    if (start != std::string::npos) return line.substr(start);
  }
  return machineName();
}

double MachineFacts::uptime() {
  {
    std::lock_guard lock(settingsMutex());
    if (settings().uptime) return *settings().uptime;
  }
  return platform::uptime();
}

MachineFacts::Override::Override(Settings next) {
  std::lock_guard lock(settingsMutex());
  previous_ = settings();
  if (next.arm64) settings().arm64 = next.arm64;
  if (next.physicalMemoryBytes) settings().physicalMemoryBytes = next.physicalMemoryBytes;
  if (next.cpuBrand) settings().cpuBrand = next.cpuBrand;
  if (next.uptime) settings().uptime = next.uptime;
}

MachineFacts::Override::~Override() {
  std::lock_guard lock(settingsMutex());
  settings() = previous_;
}

}  // namespace tavrin::platform
