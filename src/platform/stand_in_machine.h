// StandInMachine: the machine behind the stand-in desktop, the self-tests and
// the tests, whose facts they read instead of the host's: a processor name, an
// architecture, the memory, the kernel release, the system's name and the
// computer's model, served as the files and uname answers the host's facts
// are read from (no memory pressure; swap half used). Self-tests and snapshot
// modes run on the default; the stand-in desktop's configuration file may set
// any of them in its "machine" object:
//   {"machine": {"processor": "...", "architecture": "x86_64" | "aarch64",
//                "memoryGB": 16, "kernelRelease": "...", "system": "...", "model": "..."}}
// A value; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_facts.h"
#include "platform/system_facts_source.h"

namespace tavrin::platform {

struct StandInMachine {
  std::string processor = "Stand-in 8-core processor";
  std::string architecture = "x86_64";
  double memoryGB = 16;
  std::string kernelRelease = "6.1.0-18-amd64";
  std::string system = "Debian GNU/Linux 12 (bookworm)";
  std::string model = "Stand-in computer";

  // The machine a configuration document describes: this default changed by its
  // "machine" object. A key with a wrong type or value is reported in `problems` and
  // left as it was; a document without the object changes nothing.
  static StandInMachine fromConfiguration(std::string_view document, std::vector<std::string>& problems);

  std::shared_ptr<const SystemFactsSource> source() const;
  MachineFacts facts() const { return MachineFacts(source()); }
};

}  // namespace tavrin::platform
