/*
 * Answers questions about the machine by reading uname and /proc text through source_ and parsing
 * it on each call. A fact that cannot be read becomes 0 or a fallback, not an error.
 */
#include "platform/machine_facts.h"

#include <sstream>
#include <vector>

namespace tavrin::platform {

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// For " ab " first is 1 and last is 2, so the length is 2 - 1 + 1 = 2.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

}  // namespace

// The source must not be null, as the methods use it unchecked.
MachineFacts::MachineFacts(std::shared_ptr<const SystemFactsSource> source) : source_(std::move(source)) {}

MachineFacts MachineFacts::host() { return MachineFacts(SystemFactsSource::host()); }

int MachineFacts::arm64() const {
  const std::string machine = source_->uname().machine;
  return machine == "aarch64" || machine == "arm64" ? 1 : 0;
}

// The file counts in KiB: a MemTotal of 16384000 gives 16777216000 bytes, which memoryGB turns
// into 15.625. A result of 0 means unknown.
std::uint64_t MachineFacts::physicalMemoryBytes() const {
  const auto meminfo = source_->readFile("/proc/meminfo");
  const auto total = meminfo ? meminfoKiB(*meminfo, "MemTotal") : std::nullopt;
  return total ? static_cast<std::uint64_t>(*total) * 1024 : 0;
}

double MachineFacts::memoryGB() const { return static_cast<double>(physicalMemoryBytes()) / 1073741824.0; }

// Falls back to the machine name when the file is unreadable or has no usable model name.
std::string MachineFacts::cpuBrand() const {
  const auto cpuinfo = source_->readFile("/proc/cpuinfo", 1 << 20);
  if (auto name = cpuinfo ? cpuModelName(*cpuinfo) : std::nullopt) return *name;
  return source_->uname().machine;
}

std::optional<std::int64_t> MachineFacts::meminfoKiB(const std::string& meminfo, const std::string& key) {
  for (const auto& line : linesOf(meminfo)) {
    // The colon makes the key match whole, so "Active" does not pick up "Active(anon):".
    if (!line.starts_with(key + ":")) continue;
    std::istringstream fields(line.substr(key.size() + 1));
    long long value = 0;
    // Extraction skips the padding and stops before the unit. A bad or negative number ends the
    // search.
    if (!(fields >> value) || value < 0) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<std::string> MachineFacts::cpuModelName(const std::string& cpuinfo) {
  for (const auto& line : linesOf(cpuinfo)) {
    const std::size_t colon = line.find(':');
    // Splits at the first colon, so later ones stay in the value, and compares the whole trimmed
    // name, so "model" does not match.
    if (colon == std::string::npos || trimmed(line.substr(0, colon)) != "model name") continue;
    std::string value = trimmed(line.substr(colon + 1));
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace tavrin::platform
