/*
 * Turns a machine description into the text a facts reader would find on Linux. fromConfiguration
 * starts from the defaults and overwrites one field at a time, so a bad key costs only itself.
 * source then renders the fields as proc, etc and sys files plus uname answers, and facts reads
 * those back through MachineFacts.
 */
#include "platform/stand_in_machine.h"

#include <cmath>

#include "platform/json.h"

namespace tavrin::platform {

namespace {

// An absent key is silent; only a present but unusable one adds a problem, and then `into` keeps
// its previous value.
void readText(const Json& machine, const char* key, std::string& into, std::vector<std::string>& problems) {
  const auto found = machine.find(key);
  if (found == machine.end()) return;
  // Line breaks are refused because source writes each text into a line-based file, where one
  // would start a new line.
  if (!found->is_string() || found->get<std::string>().empty() ||
      found->get<std::string>().find_first_of("\r\n") != std::string::npos) {
    problems.push_back(std::string("machine.") + key + ": expected a text on one line");
    return;
  }
  into = found->get<std::string>();
}

void readMemory(const Json& machine, double& into, std::vector<std::string>& problems) {
  const auto found = machine.find("memoryGB");
  if (found == machine.end()) return;
  // Up to 16 TiB, so the bytes stay exact in a kernel file's kibibytes.
  if (!found->is_number() || !(found->get<double>() > 0 && found->get<double>() <= 16384)) {
    problems.push_back("machine.memoryGB: expected a number of gigabytes above 0, at most 16384");
    return;
  }
  into = found->get<double>();
}

}  // namespace

StandInMachine StandInMachine::fromConfiguration(std::string_view document, std::vector<std::string>& problems) {
  StandInMachine machine;
  const auto object = parseJsonObject(document);
  // A document that yields no object gives the plain defaults and adds nothing to `problems`.
  if (!object) return machine;
  const auto found = object->find("machine");
  if (found == object->end()) return machine;
  if (!found->is_object()) {
    problems.push_back("machine: expected an object");
    return machine;
  }
  readText(*found, "processor", machine.processor, problems);
  readText(*found, "architecture", machine.architecture, problems);
  readMemory(*found, machine.memoryGB, problems);
  readText(*found, "kernelRelease", machine.kernelRelease, problems);
  readText(*found, "system", machine.system, problems);
  readText(*found, "model", machine.model, problems);
  return machine;
}

std::shared_ptr<const SystemFactsSource> StandInMachine::source() const {
  // The memory goes out in kibibytes: 16 becomes 16777216 kB in total, and three quarters of it,
  // 12582912 kB, is available.
  const auto kib = static_cast<long long>(std::llround(memoryGB * 1024 * 1024));
  // Also in kibibytes: 2097152 kB of swap, of which 1048576 kB is reported free.
  const long long swap = 2 * 1024 * 1024;
  std::map<std::string, std::string> files{
      {"/proc/cpuinfo", "processor\t: 0\nmodel name\t: " + processor + "\n"},
      {"/proc/meminfo", "MemTotal:       " + std::to_string(kib) + " kB\nMemAvailable:   " +
                            std::to_string(kib * 3 / 4) + " kB\nSwapTotal:      " + std::to_string(swap) +
                            " kB\nSwapFree:       " + std::to_string(swap / 2) + " kB\n"},
      {"/proc/pressure/memory",
       "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"},
      {"/etc/os-release", "PRETTY_NAME=\"" + system + "\"\n"},
      {"/sys/class/dmi/id/product_name", model + "\n"},
  };
  return std::make_shared<const SystemFactsSource>(std::move(files),
                                                   SystemFactsSource::Uname{kernelRelease, architecture});
}

}  // namespace tavrin::platform
