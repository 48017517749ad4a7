// The machine's facts come from the source they are given: a folder laid out
// like "/", the texts of the files themselves, or the stand-in machine's
// description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine_facts.h"
#include "platform/stand_in_machine.h"
#include "platform/system_facts_source.h"
#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

// An empty text leaves its file out of the map, so the source reports it as missing rather than as
// present and empty.
std::shared_ptr<const SystemFactsSource> machineOf(const std::string& cpuinfo, const std::string& meminfo,
                                                   const std::string& architecture) {
  std::map<std::string, std::string> files;
  if (!cpuinfo.empty()) files["/proc/cpuinfo"] = cpuinfo;
  if (!meminfo.empty()) files["/proc/meminfo"] = meminfo;
  return std::make_shared<const SystemFactsSource>(std::move(files), SystemFactsSource::Uname{"6.1.0", architecture});
}

TEST(MachineFacts, ReadTheProcessorTheMemoryAndTheArchitectureFromTheirSource) {
  struct Case {
    const char* name;
    std::string cpuinfo;
    std::string meminfo;
    std::string architecture;
    std::string brand;
    std::uint64_t bytes;
    // An int rather than a bool: the expected values are 1 for aarch64 and arm64, and 0 for
    // x86_64.
    int arm64;
  };
  // Memory is given in kB and expected in bytes: 16777216 kB times 1024 is 16 << 30. A missing or
  // non-numeric figure gives 0. A missing or blank model name falls back to the architecture, and
  // in the two-processor text the model line is found although another processor follows.
  const Case cases[] = {
      {"intel", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-1185G7 @ 3.00GHz\n",
       "MemTotal:       16777216 kB\nMemFree: 1 kB\n", "x86_64", "Intel(R) Core(TM) i7-1185G7 @ 3.00GHz",
       16ULL << 30, 0},
      {"amd", "processor\t: 0\nmodel name\t: AMD Ryzen 7 PRO 7840U w/ Radeon 780M Graphics\nprocessor\t: 1\n",
       "MemTotal: 8388608 kB\n", "x86_64", "AMD Ryzen 7 PRO 7840U w/ Radeon 780M Graphics", 8ULL << 30, 0},
      // 64-bit ARM kernels name no model: the machine name stands in.
      {"arm without a model name", "processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\n",
       "MemTotal: 4194304 kB\n", "aarch64", "aarch64", 4ULL << 30, 1},
      {"nothing readable", "", "", "x86_64", "x86_64", 0, 0},
      {"blank model name", "model name\t:   \n", "MemTotal: lots kB\n", "arm64", "arm64", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MachineFacts facts(machineOf(c.cpuinfo, c.meminfo, c.architecture));
    EXPECT_EQ(facts.cpuBrand(), c.brand);
    EXPECT_EQ(facts.physicalMemoryBytes(), c.bytes);
    // A gigabyte here is 2^30 bytes, so the first row comes to exactly 16.
    EXPECT_DOUBLE_EQ(facts.memoryGB(), double(c.bytes) / (1 << 30));
    EXPECT_EQ(facts.arm64(), c.arm64);
  }
}

TEST(MachineFacts, AFolderSourceIsReadAfreshOnEveryCall) {
  testing::TempDir root;
  testing::writeFile(root / "proc/cpuinfo", "model name\t: First\n");
  const MachineFacts facts(
      std::make_shared<const SystemFactsSource>(root.path(), SystemFactsSource::Uname{"6.1.0", "x86_64"}));
  EXPECT_EQ(facts.cpuBrand(), "First");
  // The facts object is the same one as before, so a brand remembered from the first call would
  // show up here as First.
  testing::writeFile(root / "proc/cpuinfo", "model name\t: Second\n");
  EXPECT_EQ(facts.cpuBrand(), "Second");
  const MachineFacts copy = facts;
  // Comparing addresses shows that both objects refer to one source, not to two equal ones.
  EXPECT_EQ(&copy.source(), &facts.source()) << "copies share their source";
  EXPECT_FALSE(copy.isHost());
  // Only facts obtained through host() count as the host. A folder or a described machine does
  // not, even when its values look real.
  EXPECT_FALSE(StandInMachine{}.facts().isHost());
  EXPECT_TRUE(MachineFacts::host().isHost());
}

TEST(SystemFactsSource, GivenTextsAreTheWholeMachine) {
  const SystemFactsSource source(std::map<std::string, std::string>{{"/etc/os-release", "PRETTY_NAME=\"X\"\n"}},
                                 {"6.1.0-18-amd64", "x86_64"});
  EXPECT_EQ(source.readFile("/etc/os-release"), "PRETTY_NAME=\"X\"\n");
  // The second argument caps the number of bytes returned: six of them are PRETTY.
  EXPECT_EQ(source.readFile("/etc/os-release", 6), "PRETTY");
  EXPECT_EQ(source.readFile("/proc/meminfo"), std::nullopt) << "the host's file is not read";
  EXPECT_EQ(source.uname().release, "6.1.0-18-amd64");
  EXPECT_EQ(source.uname().machine, "x86_64");
}

TEST(StandInMachine, DescribesItselfAsTheFilesTheFactsAreReadFrom) {
  StandInMachine described;
  described.processor = "Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz";
  described.architecture = "aarch64";
  // A fractional size checks the conversion: 7.5 times 1024 times 1024 is 7864320 kB, which the
  // facts multiply by 1024 again to get bytes.
  described.memoryGB = 7.5;
  const MachineFacts facts = described.facts();
  EXPECT_EQ(facts.cpuBrand(), described.processor);
  // The processor text names an Intel part while the architecture is aarch64, so this result must
  // come from the architecture alone.
  EXPECT_EQ(facts.arm64(), 1);
  EXPECT_EQ(facts.physicalMemoryBytes(), 7864320ULL * 1024);
  // An untouched description also has to pass through the same file texts and come back with its
  // default values.
  const MachineFacts standIn = StandInMachine{}.facts();
  EXPECT_EQ(standIn.cpuBrand(), "Stand-in 8-core processor");
  EXPECT_EQ(standIn.arm64(), 0);
  EXPECT_EQ(standIn.physicalMemoryBytes(), 16ULL << 30);
}

TEST(StandInMachine, TheConfigurationsMachineObjectSetsItsKeysAndReportsBadOnes) {
  struct Case {
    const char* name;
    std::string document;
    StandInMachine expected;
    std::vector<std::string> problems;
  };
  // Holds the defaults, and is what a row expects when the configuration sets nothing usable.
  const StandInMachine plain;
  StandInMachine intel;
  intel.processor = "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz";
  intel.memoryGB = 8;
  StandInMachine arm;
  arm.architecture = "aarch64";
  arm.kernelRelease = "6.12.9-arm64";
  arm.system = "Debian GNU/Linux 13 (trixie)";
  arm.model = "Board";
  // Problems are compared as an ordered list, and system is reported before model although the
  // document has them the other way round. A document without a machine object is no problem, even
  // when it is not an object itself. The raw string around the Debian name needs its own
  // delimiter, because the name ends in a parenthesis followed by a quote, which would close a
  // plain one.
  const Case cases[] = {
      {"no machine", R"({"microphone": "granted"})", plain, {}},
      {"not an object at all", "[1, 2]", plain, {}},
      {"processor and memory",
       R"({"machine": {"processor": "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz", "memoryGB": 8}})", intel, {}},
      {"the rest",
       R"j({"machine": {"architecture": "aarch64", "kernelRelease": "6.12.9-arm64",
                       "system": "Debian GNU/Linux 13 (trixie)", "model": "Board"}})j",
       arm,
       {}},
      {"machine of the wrong type", R"({"machine": "big"})", plain, {"machine: expected an object"}},
      {"wrong values",
       R"({"machine": {"processor": 7, "memoryGB": 0, "model": "two\nlines", "system": ""}})",
       plain,
       {"machine.processor: expected a text on one line",
        "machine.memoryGB: expected a number of gigabytes above 0, at most 16384",
        "machine.system: expected a text on one line", "machine.model: expected a text on one line"}},
      {"memory beyond reason", R"({"machine": {"memoryGB": 1e300}})", plain,
       {"machine.memoryGB: expected a number of gigabytes above 0, at most 16384"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> problems;
    // A bad value adds a message to problems and leaves that field at its default, so the returned
    // machine can be used even when problems is not empty.
    const StandInMachine read = StandInMachine::fromConfiguration(c.document, problems);
    EXPECT_EQ(problems, c.problems);
    EXPECT_EQ(read.processor, c.expected.processor);
    EXPECT_EQ(read.architecture, c.expected.architecture);
    // Exact comparison of doubles works because the expected sizes are the defaults or 8, which a
    // double holds exactly.
    EXPECT_EQ(read.memoryGB, c.expected.memoryGB);
    EXPECT_EQ(read.kernelRelease, c.expected.kernelRelease);
    EXPECT_EQ(read.system, c.expected.system);
    EXPECT_EQ(read.model, c.expected.model);
  }
}

}  // namespace
}  // namespace tavrin::platform
