// MachineFacts: the facts about the machine that the application shows and
// decides by: whether the processor is 64-bit ARM (the sysctl
// "hw.optional.arm64"), the physical memory and the processor's name. Read
// through a SystemFactsSource on every call, so the real desktop sees the host
// while the stand-in desktop, the self-tests and the tests see their own
// machine; the composition root picks the source and hands these facts down.
// A cheap value that shares its source; safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/system_facts_source.h"

namespace tavrin::platform {

class MachineFacts {
 public:
  explicit MachineFacts(std::shared_ptr<const SystemFactsSource> source);
  // The machine this process runs on: only the real desktop's composition root asks for it.
  static MachineFacts host();

  // 1 on a 64-bit ARM machine, 0 elsewhere.
  int arm64() const;
  // MemTotal of /proc/meminfo in bytes; 0 when unknown.
  std::uint64_t physicalMemoryBytes() const;
  // The physical memory in GiB; 0 when unknown.
  double memoryGB() const;
  // The "model name" of /proc/cpuinfo, else the machine name.
  std::string cpuBrand() const;
  const SystemFactsSource& source() const { return *source_; }
  // Whether these are the facts of the machine this process runs on.
  bool isHost() const { return source_ == SystemFactsSource::host(); }
  const std::shared_ptr<const SystemFactsSource>& sharedSource() const { return source_; }

  // Pieces of the kernel files, public for the tables of cases.
  static std::optional<std::int64_t> meminfoKiB(const std::string& meminfo, const std::string& key);
  static std::optional<std::string> cpuModelName(const std::string& cpuinfo);

 private:
  std::shared_ptr<const SystemFactsSource> source_;
};

}  // namespace tavrin::platform
