// The real executable on the stand-in desktop reads the machine its desktop
// file describes, never the host it runs on: the launch record names that
// processor, memory and system, and a bad "machine" object is reported and
// leaves the default stand-in machine.
#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

using StandInMachineRunTest = TavrinRunFixture;

// Runs the built executable once per table row on a desktop.json written for that row, then
// compares what it left behind: the log must hold the expected launch record, and the error output
// must or must not name a problem. launchRecord returns the first launch line it meets, or an
// empty string, which the test rejects before searching for parts. Its search text has the
// component padded to nine columns and a space after the event name.
std::string launchRecord(const std::string& log) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" app       launch ") != std::string::npos) return line;
  }
  return "";
}

TEST_F(StandInMachineRunTest, TheLaunchRecordNamesTheMachineOfTheDesktopFile) {
  ASSERT_TRUE(fs::exists(buildDir() / "tavrin")) << "no executable in " << buildDir();
  // Holds members without the outer braces, because the row's machine object is put in front of
  // them when the file is written. The scheduled quit ends the run by itself.
  const std::string quitSoon =
      R"("systemEvents": [{"at": 0.5, "event": "quit"}], "finish": {"settle": 0.2, "timeout": 30})";
  // The spaces in " ram_gb=8 " keep it from matching a longer number such as 80. An empty problem
  // means the error output may not mention "machine" at all.
  const struct {
    const char* name;
    std::string machine;
    std::vector<std::string> inRecord;
    std::string problem;
  } cases[] = {
      {"intel",
       R"j({"processor": "Intel(R) Core(TM) i7-1185G7 @ 3.00GHz", "memoryGB": 8, "model": "ThinkPad X1 Carbon"})j",
       {R"j(chip="Intel(R) Core(TM) i7-1185G7 @ 3.00GHz")j", " ram_gb=8 ", R"(model="ThinkPad X1 Carbon")"},
       ""},
      {"amd on a newer system",
       R"j({"processor": "AMD Ryzen 7 PRO 7840U w/ Radeon 780M Graphics", "memoryGB": 32,
            "kernelRelease": "6.12.9-amd64", "system": "Debian GNU/Linux 13 (trixie)"})j",
       {R"j(chip="AMD Ryzen 7 PRO 7840U w/ Radeon 780M Graphics")j", " ram_gb=32 ",
        R"j(macos="6.12.9 (Debian GNU/Linux 13 (trixie))")j"},
       ""},
      {"a bad memory size", R"({"memoryGB": "lots"})",
       {R"(chip="Stand-in 8-core processor")", " ram_gb=16 "},
       "tavrin: desktop configuration: machine.memoryGB: expected a number of gigabytes above 0, at most 16384"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first launch line wins in launchRecord, so each row starts without the user folder of
    // the row before.
    fs::remove_all(user());
    writeFile(home_ / "desktop.json", R"({"machine": )" + c.machine + ", " + quitSoon + "}");
    // The exit status must be 0 for the bad memory size too: the problem is reported, but the run
    // goes on.
    ASSERT_EQ(launch("desktop.json", {}, "", 60), 0) << errors();
    const std::string record = launchRecord(log());
    ASSERT_FALSE(record.empty()) << log();
    for (const std::string& part : c.inRecord) {
      EXPECT_NE(record.find(part), std::string::npos) << part << "\n" << record;
    }
    if (c.problem.empty()) {
      EXPECT_EQ(errors().find("machine"), std::string::npos) << errors();
    } else {
      EXPECT_NE(errors().find(c.problem), std::string::npos) << errors();
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
