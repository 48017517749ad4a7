// MachineFacts: facts about the machine the application asks the system for
// ("hw.optional.arm64", physical memory, the processor's brand, the uptime).
// Read from uname and /proc; a test may set any of them for the process with
// `Override`, which restores the previous answers when it ends. Safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::platform {

class MachineFacts {
 public:
  // 1 on a 64-bit ARM machine, 0 elsewhere (the sysctl "hw.optional.arm64").
  static int arm64();
  static std::uint64_t physicalMemoryBytes();
  // The "model name" of /proc/cpuinfo, else the machine name.
  static std::string cpuBrand();
  // Monotonic seconds since boot.
  static double uptime();

  struct Settings {
    std::optional<int> arm64;
    std::optional<std::uint64_t> physicalMemoryBytes;
    std::optional<std::string> cpuBrand;
    std::optional<double> uptime;
  };
  class Override {
   public:
    explicit Override(Settings settings);
    ~Override();
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

   private:
    Settings previous_;
  };
};

}  // namespace tavrin::platform
