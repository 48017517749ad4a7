/*
 * Answers questions about the machine from files under /proc, /sys and /etc and from uname, all
 * reached through the source the caller passes, and runs an external tool under a time limit.
 * Historical kernel names are mapped to those files in sysctlString and sysctlInteger; getters
 * such as model, ramGB and pressureLevel call these two and turn an empty result into a fallback
 * word or zero. The runner launches a process, drains its pipe, waits for its exit, and only then
 * cleans the text. Nothing is kept between calls.
 */
#include "support/diagnostics_system.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "foundation/diagnostics_log.h"
#include "platform/desktop/permissions.h"
#include "platform/machine_facts.h"
#include "platform/memory_pressure.h"
#include "platform/process.h"
#include "platform/unicode.h"
#include "support/text_trim.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line feed adds no empty line: "a\nb\n" gives two lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string value = trim(*text);
  if (value.empty()) return std::nullopt;
  return value;
}

// A kernel without pressure stall information has no such file; the level is then none and
// pressureLevel says "unknown".
std::optional<platform::MemoryPressureLevel> pressureFrom(const platform::SystemFactsSource& source) {
  auto text = source.readFile("/proc/pressure/memory", 4096);
  if (!text) return std::nullopt;
  return platform::memoryPressureLevelFromPsi(*text);
}

// Takes the kernel's KiB figures: 1536 gives "1.5M".
std::string mebibytes(std::int64_t kib) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1fM", static_cast<double>(kib) / 1024.0);
  return buffer;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads the pipe on the caller's thread until its end or the deadline, keeping
// only the first bytes that count; true when the end was reached.
bool readUntil(int fd, std::string& kept, Clock::time_point deadline) {
  char buffer[8192];
  while (true) {
    // Measured afresh each round, so a tool that trickles output can't stretch the deadline.
    double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    struct pollfd entry {fd, POLLIN, 0};
    // Rounded up: 0.4 ms left becomes a 1 ms wait, where cutting it to 0 would make the loop spin
    // until the deadline.
    int ready = ::poll(&entry, 1, static_cast<int>(std::ceil(left * 1000)));
    if (ready < 0 && errno == EINTR) continue;
    // Zero means poll ran out of time, a negative value that it failed; both count as the end not
    // being reached.
    if (ready <= 0) return false;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return true;
    // Once the limit is met the room is 0, yet reading goes on, because a full pipe would block
    // the tool and make it look hung. With 16000 bytes kept, a read of 8192 adds only 384.
    std::size_t room = DiagnosticsSystem::toolOutputLimit - std::min(kept.size(), DiagnosticsSystem::toolOutputLimit);
    kept.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
}

// Asks first, then forces: SIGKILL can't be caught or ignored, so the last wait needs no time
// limit.
void stopTool(platform::Process& tool) {
  tool.terminate();
  if (tool.waitFor(DiagnosticsSystem::toolGraceSeconds)) return;
  tool.sendSignal(SIGKILL);
  tool.wait();
}

}  // namespace

std::optional<std::int64_t> DiagnosticsSystem::meminfoKiB(const std::string& meminfo, const std::string& key) {
  return platform::MachineFacts::meminfoKiB(meminfo, key);
}

std::optional<std::string> DiagnosticsSystem::cpuModelName(const std::string& cpuinfo) {
  return platform::MachineFacts::cpuModelName(cpuinfo);
}

std::optional<std::string> DiagnosticsSystem::osReleaseValue(const std::string& osRelease, const std::string& key) {
  for (const auto& line : linesOf(osRelease)) {
    // The "=" belongs to the prefix, so asking for VERSION doesn't match VERSION_ID.
    if (!line.starts_with(key + "=")) continue;
    std::string value = trim(line.substr(key.size() + 1));
    // Only a matching pair of quotes is removed. The length check matters because a lone quote is
    // both front and back, and size() - 2 would wrap around.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // The first line with the key decides; if its value is empty the result is none, and later
    // lines aren't tried.
    return nonEmpty(value);
  }
  return std::nullopt;
}

// Takes leading digit groups joined by dots and pads with zeros: "6.1.0-13-amd64" gives "6.1.0",
// "6.8" gives "6.8.0", and text without a leading digit gives "0.0.0". Groups stay text, so a long
// one can't overflow.
std::string DiagnosticsSystem::releaseNumbers(const std::string& release) {
  std::vector<std::string> numbers;
  std::size_t at = 0;
  while (numbers.size() < 3 && at < release.size() && std::isdigit(static_cast<unsigned char>(release[at]))) {
    std::size_t end = at;
    while (end < release.size() && std::isdigit(static_cast<unsigned char>(release[end]))) ++end;
    numbers.push_back(release.substr(at, end - at));
    if (end >= release.size() || release[end] != '.') break;
    at = end + 1;
  }
  while (numbers.size() < 3) numbers.push_back("0");
  return numbers[0] + "." + numbers[1] + "." + numbers[2];
}

std::optional<std::string> DiagnosticsSystem::sysctlString(const std::string& name, const Source& source) {
  if (name == "hw.model") return nonEmpty(source.readFile("/sys/class/dmi/id/product_name", 4096));
  if (name == "machdep.cpu.brand_string") {
    auto cpuinfo = source.readFile("/proc/cpuinfo", 1 << 20);
    return cpuinfo ? cpuModelName(*cpuinfo) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::int64_t> DiagnosticsSystem::sysctlInteger(const std::string& name, const Source& source) {
  if (name == "hw.optional.arm64") {
    // Linux calls 64-bit ARM "aarch64", other systems "arm64"; both count.
    std::string machine = source.uname().machine;
    if (machine.empty()) return std::nullopt;
    return machine == "aarch64" || machine == "arm64" ? 1 : 0;
  }
  if (name == "kern.memorystatus_vm_pressure_level") {
    auto level = pressureFrom(source);
    if (!level) return std::nullopt;
    // pressureLevel turns these codes back into words, so a change here needs the same change
    // there.
    switch (*level) {
      case platform::MemoryPressureLevel::normal: return 1;
      case platform::MemoryPressureLevel::warning: return 2;
      case platform::MemoryPressureLevel::critical: return 4;
    }
    return std::nullopt;
  }
  // Unknown names leave before any file is read; the two that remain share /proc/meminfo.
  if (name != "hw.memsize" && name != "kern.memorystatus_level") return std::nullopt;
  auto meminfo = source.readFile("/proc/meminfo");
  if (!meminfo) return std::nullopt;
  auto total = meminfoKiB(*meminfo, "MemTotal");
  if (!total) return std::nullopt;
  if (name == "hw.memsize") return *total * 1024;
  auto available = meminfoKiB(*meminfo, "MemAvailable");
  // The zero check guards the division below, which rounds down: 4000000 available of 16000000
  // gives 25.
  if (!available || *total == 0) return std::nullopt;
  return *available * 100 / *total;
}

std::string DiagnosticsSystem::model(const Source& source) { return sysctlString("hw.model", source).value_or("unknown"); }

std::string DiagnosticsSystem::chip(const Source& source) {
  return sysctlString("machdep.cpu.brand_string", source).value_or("unknown");
}

std::string DiagnosticsSystem::macOSVersion(const Source& source) {
  std::string version = releaseNumbers(source.uname().release);
  auto osRelease = source.readFile("/etc/os-release");
  // Tried only when the /etc file can't be read, not when that file lacks PRETTY_NAME.
  if (!osRelease) osRelease = source.readFile("/usr/lib/os-release");
  auto pretty = osRelease ? osReleaseValue(*osRelease, "PRETTY_NAME") : std::nullopt;
  if (pretty) version += " (" + *pretty + ")";
  return version;
}

// Rounds to the nearest GiB because the kernel reports less than is installed: 16303428 KiB is
// about 15.5 GiB and gives 16. Zero means unknown.
std::int64_t DiagnosticsSystem::ramGB(const Source& source) {
  auto bytes = sysctlInteger("hw.memsize", source);
  if (!bytes) return 0;
  return static_cast<std::int64_t>(std::llround(static_cast<double>(*bytes) / 1073741824.0));
}

bool DiagnosticsSystem::translated(const Source&) { return false; }

std::string DiagnosticsSystem::pressureLevel(const Source& source) {
  auto level = sysctlInteger("kern.memorystatus_vm_pressure_level", source);
  if (!level) return "unknown";
  switch (*level) {
    case 1: return "normal";
    case 2: return "warning";
    case 4: return "critical";
    default: return std::to_string(*level);
  }
}

std::string DiagnosticsSystem::swapUsage(const Source& source) {
  auto meminfo = source.readFile("/proc/meminfo");
  if (!meminfo) return "unavailable";
  auto total = meminfoKiB(*meminfo, "SwapTotal");
  auto free = meminfoKiB(*meminfo, "SwapFree");
  if (!total || !free) return "unavailable";
  // Held at zero so that more free than total swap can't print a negative amount.
  std::int64_t used = *total > *free ? *total - *free : 0;
  return "total = " + mebibytes(*total) + "  used = " + mebibytes(used) + "  free = " + mebibytes(*free);
}

std::string DiagnosticsSystem::microphonePermission() {
  switch (platform::MicrophonePermission::shared().status()) {
    case platform::MicrophoneAuthorization::notDetermined: return "not-determined";
    case platform::MicrophoneAuthorization::restricted: return "restricted";
    case platform::MicrophoneAuthorization::denied: return "denied";
    case platform::MicrophoneAuthorization::authorized: return "granted";
  }
  return "unknown";
}

std::string DiagnosticsSystem::run(const std::string& path, const std::vector<std::string>& arguments,
                                   double timeoutSeconds) {
  platform::ProcessSpec spec;
  spec.executable = path;
  spec.arguments = arguments;
  // The tool gets this small fixed environment; the C locale keeps its output the same whatever
  // the user's language.
  spec.environment = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
  spec.standardInput = platform::Stdio::null();
  spec.standardOutput = platform::Stdio::pipe();
  spec.standardError = platform::Stdio::null();
  std::shared_ptr<platform::Process> tool;
  try {
    tool = platform::Process::launch(spec);
  } catch (const std::exception&) {
    return "unavailable";
  }
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  platform::UniqueFd out = tool->takeStdout();
  std::string kept;
  bool ended = readUntil(out.get(), kept, deadline);
  // Reading and waiting share one limit: if reading took 3 of 5 seconds, 2 are left for the exit.
  // A tool that closes its output but keeps running therefore still times out.
  auto status = tool->waitFor(std::max(0.0, timeoutSeconds - secondsSince(start)));
  if (!status) {
    stopTool(*tool);
    return "timed out";
  }
  // The tool is gone; a child it left may still hold the pipe: read one more second at most.
  if (!ended) readUntil(out.get(), kept, Clock::now() + std::chrono::seconds(1));
  // The byte limit can split the last character, so the text is repaired before redaction sees it.
  return trim(DiagnosticsLog::redact(platform::repairUtf8(kept)));
}

}  // namespace tavrin
