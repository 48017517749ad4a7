/*
 * Checks how machine facts are read from Linux kernel files and how outside tools are run for the
 * report. The fact tests write small files under a temporary root, and a SystemFactsSource pointed
 * at that root answers the queries, so the real machine has no influence. Several queries keep
 * macOS names but are answered from /proc and uname values. The tool tests start real programs and
 * check the limits on output and time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/stand_in_machine.h"
#include "support/diagnostics_system.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using platform::SystemFactsSource;
using testing::TempDir;
using testing::writeFile;

// A folder laid out like "/" with the files the facts come from.
struct FakeMachine {
  TempDir root;
  // Uses root's path, so root must be declared first. Tests write their files after this is built,
  // which means the files have to be read when a fact is asked for.
  SystemFactsSource source{root.path(), SystemFactsSource::Uname{"6.1.0-18-amd64", "x86_64"}};

  void write(const std::string& absolute, const std::string& text) {
    // The leading slash is removed because joining an absolute path with / would discard the root
    // and aim at the real system file.
    writeFile(root.path() / std::filesystem::path(absolute).relative_path(), text);
  }
};

TEST(SystemFacts, ReadsVersionModelChipAndMemoryFromTheKernelFiles) {
  FakeMachine machine;
  machine.write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  machine.write("/sys/class/dmi/id/product_name", "ThinkPad X1 Carbon\n");
  machine.write("/proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7 CPU\n");
  machine.write("/proc/meminfo",
                "MemTotal:       16777216 kB\nMemAvailable:    4194304 kB\nSwapTotal:       2097152 kB\n"
                "SwapFree:        1048576 kB\n");
  machine.write("/proc/pressure/memory", "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
                                         "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
  const auto& s = machine.source;
  EXPECT_EQ(DiagnosticsSystem::macOSVersion(s), "6.1.0 (Debian GNU/Linux 12 (bookworm))");
  EXPECT_EQ(DiagnosticsSystem::model(s), "ThinkPad X1 Carbon");
  EXPECT_EQ(DiagnosticsSystem::chip(s), "Intel(R) Core(TM) i7 CPU");
  // 16,777,216 kB divided by 1,048,576 is 16. The next line wants bytes, so it multiplies by 1,024
  // instead.
  EXPECT_EQ(DiagnosticsSystem::ramGB(s), 16);
  EXPECT_EQ(DiagnosticsSystem::sysctlInteger("hw.memsize", s), 17'179'869'184);
  // The level is the available share of memory in percent: 4,194,304 of 16,777,216 kB is 25.
  EXPECT_EQ(DiagnosticsSystem::sysctlInteger("kern.memorystatus_level", s), 25);
  EXPECT_EQ(DiagnosticsSystem::sysctlInteger("hw.optional.arm64", s), 0);
  EXPECT_EQ(DiagnosticsSystem::pressureLevel(s), "normal");
  // Used is total less free: 2,097,152 - 1,048,576 = 1,048,576 kB, or 1,024 MB.
  EXPECT_EQ(DiagnosticsSystem::swapUsage(s), "total = 2048.0M  used = 1024.0M  free = 1024.0M");
  EXPECT_FALSE(DiagnosticsSystem::translated(s));
  EXPECT_EQ(DiagnosticsSystem::sysctlString("kern.osversion", s), std::nullopt);
  // An unknown name gives no value, which stays distinct from the real 0 reported for arm64 above.
  EXPECT_EQ(DiagnosticsSystem::sysctlInteger("no.such.name", s), std::nullopt);
}

TEST(SystemFacts, MissingFilesGiveTheFallbackWords) {
  FakeMachine machine;
  const auto& s = machine.source;
  EXPECT_EQ(DiagnosticsSystem::model(s), "unknown");
  EXPECT_EQ(DiagnosticsSystem::chip(s), "unknown");
  // Without os-release the kernel numbers stand alone, with no empty brackets after them.
  EXPECT_EQ(DiagnosticsSystem::macOSVersion(s), "6.1.0");
  EXPECT_EQ(DiagnosticsSystem::ramGB(s), 0);
  EXPECT_EQ(DiagnosticsSystem::pressureLevel(s), "unknown");
  EXPECT_EQ(DiagnosticsSystem::swapUsage(s), "unavailable");
  EXPECT_EQ(DiagnosticsSystem::sysctlInteger("kern.memorystatus_level", s), std::nullopt);
  // A blank product name counts as missing.
  machine.write("/sys/class/dmi/id/product_name", " \n");
  EXPECT_EQ(DiagnosticsSystem::model(s), "unknown");
}

TEST(SystemFacts, PressureAndMemoryRounding) {
  struct Case {
    std::string psi;
    std::string level;
  };
  // The level follows the pressure figures: 12 for some with 0 for full is a warning, while 50 and
  // 20 are critical.
  for (const Case& c : {Case{"some avg10=12.00 avg60=0 avg300=0 total=1\nfull avg10=0.00 avg60=0 avg300=0 total=0\n",
                             "warning"},
                        Case{"some avg10=50.00 avg60=0 avg300=0 total=1\nfull avg10=20.00 avg60=0 avg300=0 total=1\n",
                             "critical"}}) {
    FakeMachine machine;
    machine.write("/proc/pressure/memory", c.psi);
    EXPECT_EQ(DiagnosticsSystem::pressureLevel(machine.source), c.level) << c.psi;
  }
  struct Ram {
    std::string kib;
    std::int64_t gb;
  };
  // 1.5 GiB rounds half away from zero; 15.4 GiB rounds down.
  for (const Ram& r : {Ram{"1572864", 2}, Ram{"16148070", 15}, Ram{"0", 0}}) {
    FakeMachine machine;
    machine.write("/proc/meminfo", "MemTotal: " + r.kib + " kB\n");
    EXPECT_EQ(DiagnosticsSystem::ramGB(machine.source), r.gb) << r.kib;
  }
}

TEST(SystemFacts, ReleaseNumbersAndOsReleaseQuoting) {
  struct Case {
    std::string release;
    std::string numbers;
  };
  // The result has three parts: a missing one becomes 0, a fourth is dropped, and text with no
  // leading number gives zeros throughout.
  for (const Case& c : {Case{"6.1.0-18-amd64", "6.1.0"}, Case{"5.15", "5.15.0"}, Case{"6.8.12.4-pve", "6.8.12"},
                        Case{"", "0.0.0"}, Case{"weird", "0.0.0"}}) {
    EXPECT_EQ(DiagnosticsSystem::releaseNumbers(c.release), c.numbers) << c.release;
  }
  EXPECT_EQ(DiagnosticsSystem::osReleaseValue("PRETTY_NAME='Arch Linux'\n", "PRETTY_NAME"), "Arch Linux");
  EXPECT_EQ(DiagnosticsSystem::osReleaseValue("PRETTY_NAME=Plain\n", "PRETTY_NAME"), "Plain");
  // An empty quoted value counts as absent, so a caller can fall back.
  EXPECT_EQ(DiagnosticsSystem::osReleaseValue("PRETTY_NAME=\"\"\n", "PRETTY_NAME"), std::nullopt);
}

TEST(SystemFacts, TheStandInMachineAnswersAsItIsDescribed) {
  platform::StandInMachine described;
  described.processor = "AMD Ryzen 7 PRO 7840U w/ Radeon 780M Graphics";
  described.architecture = "aarch64";
  described.memoryGB = 7.6;
  described.kernelRelease = "6.12.9-arm64";
  described.system = "Debian GNU/Linux 13 (trixie)";
  described.model = "Stand-in board";
  // The source is taken after the fields are set, so that it answers with them.
  const auto source = described.source();
  EXPECT_EQ(DiagnosticsSystem::chip(*source), described.processor);
  EXPECT_EQ(DiagnosticsSystem::model(*source), "Stand-in board");
  EXPECT_EQ(DiagnosticsSystem::macOSVersion(*source), "6.12.9 (Debian GNU/Linux 13 (trixie))");
  // 7.6 is rounded to the nearest whole number, giving 8.
  EXPECT_EQ(DiagnosticsSystem::ramGB(*source), 8);
  EXPECT_EQ(DiagnosticsSystem::sysctlInteger("hw.optional.arm64", *source), 1);
  EXPECT_EQ(DiagnosticsSystem::pressureLevel(*source), "normal");
  EXPECT_EQ(DiagnosticsSystem::swapUsage(*source), "total = 2048.0M  used = 1024.0M  free = 1024.0M");
}

TEST(SystemTool, OutputIsBoundedRedactedAndTrimmed) {
  EXPECT_EQ(DiagnosticsSystem::run("/bin/echo", {"  hello  "}), "hello");
  // The shell makes 40,960 letters, more than the limit, so the result must be cut to exactly
  // toolOutputLimit characters.
  std::string big = DiagnosticsSystem::run("/bin/sh", {"-c", "head -c 40960 /dev/zero | tr '\\0' a"});
  EXPECT_EQ(big, std::string(DiagnosticsSystem::toolOutputLimit, 'a'));
  // With sh -c, the first argument after the script becomes $0, which passes the home path without
  // quoting it into the script. HOME must be set, since a std::string cannot be built from a null
  // pointer.
  std::string home = DiagnosticsSystem::run("/bin/sh", {"-c", "echo \"$0/Library/x\"", getenv("HOME")});
  EXPECT_EQ(home, "~/Library/x");
  // A failing tool still gives its output.
  EXPECT_EQ(DiagnosticsSystem::run("/bin/sh", {"-c", "echo partial; exit 3"}), "partial");
  // A program that cannot be started gives a fixed word, unlike one that runs and fails.
  EXPECT_EQ(DiagnosticsSystem::run("/no/such/tool", {}), "unavailable");
}

TEST(SystemTool, ToolPastItsLimitIsStoppedEvenWhenItIgnoresTerm) {
  // A steady clock is used because changes to the wall clock cannot distort the measured time.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DiagnosticsSystem::run("/bin/sleep", {"10"}, 0.2), "timed out");
  // Ignores SIGTERM: killed after the grace second, and reaped before the call returns.
  EXPECT_EQ(DiagnosticsSystem::run("/bin/sh", {"-c", "trap '' TERM; echo started; while :; do sleep 0.05; done"}, 0.2),
            "timed out");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Expected time is about 0.2 seconds for the first tool and 0.2 plus the one-second grace for
  // the second, some 1.4 in total. The bound leaves room for a slow machine but would still catch
  // a sleep that ran its full 10 seconds.
  EXPECT_LT(seconds, 4.0);
}

}  // namespace
}  // namespace tavrin
