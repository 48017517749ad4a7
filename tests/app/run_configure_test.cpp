// The tree configures as `scripts/run` configures it, whichever of the
// test-only packages are installed: each missing one is made missing with
// CMAKE_DISABLE_FIND_PACKAGE_<name> (or a GoogleTest without GoogleMock from a
// fixture), and what needs it is left out with a message instead of stopping
// the configure. Configure only: nothing is built.
#include <cstdlib>

#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

struct PackagesCase {
  const char* name;
  std::vector<std::string> missing;  // find_package names made missing
  bool googleTestWithoutMock;        // GoogleTest's package holds no GoogleMock
  const char* message;               // said by the configure
  bool tests;
  bool benchmarks;
  bool logBenchmark;  // the one benchmark that needs spdlog
};

// CTest lists each case by its name.
void PrintTo(const PackagesCase& c, std::ostream* out) { *out << c.name; }

class RunConfigureTest : public ::testing::TestWithParam<PackagesCase> {};

TEST_P(RunConfigureTest, ConfiguresTheProgramAndLeavesOutWhatNeedsAMissingPackage) {
  const auto& c = GetParam();
  TempDir scratch;
  const fs::path build = scratch / "build";
  std::string command = "cmake -S " + shellQuoted(sourceDir()) + " -B " + shellQuoted(build) + " -G Ninja";
  for (const auto& package : c.missing) command += " -DCMAKE_DISABLE_FIND_PACKAGE_" + package + "=ON";
  if (c.googleTestWithoutMock) {
    writeFile(scratch / "gtest/GTestConfig.cmake",
              "add_library(GTest::gtest INTERFACE IMPORTED)\nadd_library(GTest::gtest_main INTERFACE IMPORTED)\n");
    command += " -DGTest_DIR=" + shellQuoted(scratch / "gtest");
  }
  command += " > " + shellQuoted(scratch / "configure.txt") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(scratch / "configure.txt");
  const std::string said = readFile(scratch / "configure.txt");
  EXPECT_NE(said.find(c.message), std::string::npos) << said;

  EXPECT_TRUE(fs::exists(build / "build.ninja"));
  EXPECT_TRUE(fs::is_directory(build / "src/cli/CMakeFiles/tavrin.dir")) << "the program is always configured";
  EXPECT_EQ(fs::exists(build / "tests/CTestTestfile.cmake"), c.tests);
  EXPECT_EQ(fs::is_directory(build / "bench/CMakeFiles/bench_text_rules.dir"), c.benchmarks);
  EXPECT_EQ(fs::is_directory(build / "bench/CMakeFiles/bench_log_throughput.dir"), c.logBenchmark);
}

const char* const noTests = "GoogleTest is not installed: no tests or benchmarks";

INSTANTIATE_TEST_SUITE_P(
    TestOnlyPackages, RunConfigureTest,
    ::testing::Values(
        PackagesCase{"None", {"GTest", "benchmark", "spdlog"}, false, noTests, false, false, false},
        PackagesCase{"BenchmarkAndSpdlogWithoutGoogleTest", {"GTest"}, false, noTests, false, false, false},
        PackagesCase{"GoogleTestWithoutGoogleMock", {}, true, "GoogleMock is not installed: no tests or benchmarks",
                     false, false, false},
        PackagesCase{"GoogleTestOnly", {"benchmark", "spdlog"}, false,
                     "Google Benchmark is not installed: no benchmarks", true, false, false},
        PackagesCase{"GoogleTestAndBenchmarkWithoutSpdlog", {"spdlog"}, false,
                     "No bench_log_throughput: spdlog::spdlog not installed", true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::testing
