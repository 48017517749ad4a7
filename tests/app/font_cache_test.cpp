// The executable on a fresh home folder reads the font cache the build made
// beside its fonts.conf instead of scanning the fonts into the home's cache.
#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/build_paths.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

int cacheFiles(const fs::path& folder) {
  std::error_code ec;
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().find(".cache-") != std::string::npos) ++n;
  }
  return n;
}

TEST(FontCacheTest, AFreshHomeStartsOnTheBuiltCache) {
  const fs::path exe = buildDir() / "tavrin";
  ASSERT_TRUE(fs::exists(exe)) << exe;
  ASSERT_GT(cacheFiles(buildDir() / "Resources/tavrin-fontconfig"), 0) << "the build made no font cache";
  TempDir home;
  // The stand-in desktop with nothing scripted: the application just starts.
  std::ofstream(home / "desktop.json") << "{}";
  // The stand-in engine of the build, so the home counts as set up.
  std::ofstream(home / "config.json") << "{\"project_root\": \"" << (buildDir() / "engine").string()
                                      << "\", \"sandbox\": \"" << (buildDir() / "tavrin-sandbox").string() << "\"}";
  std::vector<std::string> env = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin",
                                  "TAVRIN_STATUS_FILE=" + (home / "status.txt").string(),
                                  "TAVRIN_DESKTOP=" + (home / "desktop.json").string(),
                                  "VEMO_DICTATION_CONFIG=" + (home / "config.json").string()};
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = exe.string();
  std::vector<char*> argv = {path.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  bool ready = false;
  for (int i = 0; i < 600 && !ready; ++i) {
    ready = readFile(home / "status.txt").find("Ready") != std::string::npos;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(ready) << "tavrin never showed Ready";
  EXPECT_EQ(cacheFiles(home / ".cache/tavrin-fontconfig"), 0) << "the fonts were scanned into the home's cache";
}

}  // namespace
}  // namespace tavrin::testing
