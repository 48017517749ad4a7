// DiagnosticsSystem: stateless reads of facts about this machine and process
// (kernel values by their historical names, model, chip, OS version, memory,
// pressure, swap, microphone permission) and a bounded runner for system tools.
// Every read goes to the source again; absent values are empty optionals or
// the fallback words "unknown" and "unavailable", never errors. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_facts_source.h"

namespace tavrin {

class DiagnosticsSystem {
 public:
  DiagnosticsSystem() = delete;

  static constexpr std::size_t toolOutputLimit = 16'384;
  static constexpr double toolGraceSeconds = 1.0;

  using Source = platform::SystemFactsSource;

  // Kernel values by name: "hw.model", "machdep.cpu.brand_string" (texts);
  // "hw.memsize", "kern.memorystatus_level", "kern.memorystatus_vm_pressure_level",
  // "hw.optional.arm64" (integers). Any other name is none.
  static std::optional<std::string> sysctlString(const std::string& name, const Source& source);
  static std::optional<std::int64_t> sysctlInteger(const std::string& name, const Source& source);

  static std::string model(const Source& source);
  static std::string chip(const Source& source);
  // "6.1.0 (Debian GNU/Linux 12 (bookworm))": the kernel release's first three numbers
  // and the system's pretty name when known.
  static std::string macOSVersion(const Source& source);
  static std::int64_t ramGB(const Source& source);
  static bool translated(const Source& source);
  static std::string pressureLevel(const Source& source);
  static std::string swapUsage(const Source& source);
  static std::string microphonePermission();

  // Standard output of a tool (first 16 KiB, redacted, trimmed); "unavailable" when
  // it cannot start, "timed out" when it outlives `timeoutSeconds` (it is then
  // stopped: SIGTERM, SIGKILL after a grace second, reaped).
  static std::string run(const std::string& path, const std::vector<std::string>& arguments,
                         double timeoutSeconds = 5.0);

  // Pieces of the kernel files, public for the tables of cases.
  static std::optional<std::int64_t> meminfoKiB(const std::string& meminfo, const std::string& key);
  static std::optional<std::string> cpuModelName(const std::string& cpuinfo);
  static std::optional<std::string> osReleaseValue(const std::string& osRelease, const std::string& key);
  static std::string releaseNumbers(const std::string& release);
};

}  // namespace tavrin
