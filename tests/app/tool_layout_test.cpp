// The build folder and an install lay the program out alike, the packaged
// way: no app config among the resources, the sandbox tool beside the
// executable, the stand-in engine's bridge and the setup tool with its mirror
// among the resources, where the program looks for them from its own
// location. Started directly on a fresh home, either asks for setup; an app
// config named for development takes the development layout and is said in
// the log.
#include <unistd.h>

#include <set>

#include "support/notice_credits.h"
#include "support/program_layout.h"
#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

class ToolLayoutTest : public TavrinRunFixture {
 protected:
  // The folder that holds the installed program, installed once per test.
  fs::path installed() {
    if (installed_.empty()) {
      installed_ = installBuild(home_ / "prefix", home_.path());
      EXPECT_FALSE(installed_.empty()) << readFile(home_ / "install.txt");
    }
    return installed_;
  }

  // The files of `folder`'s resources, by their relative names.
  static std::set<std::string> resourceFiles(const fs::path& folder) {
    std::set<std::string> names;
    const fs::path resources = folder / "Resources";
    for (const auto& entry : fs::recursive_directory_iterator(resources)) {
      if (!entry.is_directory()) names.insert(fs::relative(entry.path(), resources).string());
    }
    return names;
  }

  void expectPackagedLayout(const fs::path& folder) const {
    SCOPED_TRACE(folder.string());
    EXPECT_FALSE(fs::exists(folder / "Resources/config.json")) << "no developer app config";
    const DictationPaths paths = programPaths(folder, user());
    ASSERT_TRUE(paths.bundleMode()) << (paths.configURL() ? paths.configURL()->string() : "");
    EXPECT_FALSE(paths.configProblem()) << paths.configProblem()->file << " " << paths.configProblem()->reason;
    // A fresh home has no engine yet: setup installs one.
    EXPECT_FALSE(paths.engineInstalled());
    EXPECT_EQ(fs::path(paths.engineConfig()), data() / "engine.json");
    EXPECT_EQ(fs::path(paths.python()), data() / "envs/asr/bin/python");
    EXPECT_EQ(fs::path(paths.worker()), folder / "Resources/mac/worker_bridge.py");
    EXPECT_TRUE(fs::is_regular_file(paths.worker())) << paths.worker();
    EXPECT_TRUE(fs::is_regular_file(folder / "Resources/mac/textrules.py"));
    // The sandbox tool is looked for beside the executable.
    EXPECT_EQ(paths.value("SANDBOX", ""), "");
    EXPECT_EQ(::access((folder / "tavrin-sandbox").c_str(), X_OK), 0);
    EXPECT_EQ(fs::path(paths.setupRepo()), folder / "Resources");
    EXPECT_TRUE(fs::is_regular_file(fs::path(paths.setupRepo()) / "setup/vemovantle_setup.py"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(paths.setupRepo()) / "setup/mirror-manifest.json"));
    // "Open full third-party notices" finds the notices shipped with the program.
    const std::string notices = NoticeCredits::thirdPartyText(paths.setupRepo());
    EXPECT_EQ(notices.find("missing from this copy"), std::string::npos);
    EXPECT_NE(notices.find("(libpulse0)"), std::string::npos);
    // The packaged road: modes, and long dictation while the person speaks.
    EXPECT_TRUE(paths.supportsMode());
    EXPECT_FALSE(paths.supportsLegacyProfiles());
  }

  // One start of the program on a fresh home, quit after a moment; its status line.
  std::string startOnFreshHome(const std::vector<std::string>& environment = {}) {
    fs::remove_all(user());
    writeFile(home_ / "quit.json", R"({"systemEvents": [{"at": 3.0, "event": "quit"}]})");
    std::vector<std::string> entries = environment;
    entries.push_back("TAVRIN_STATUS_FILE=" + shellQuoted(home_ / "status.txt"));
    EXPECT_EQ(launch("quit.json", entries), 0) << errors();
    return readFile(home_ / "status.txt");
  }

  fs::path installed_;
};

TEST_F(ToolLayoutTest, TheBuildAndAnInstallAreLaidOutAlikeThePackagedWay) {
  ASSERT_TRUE(fs::exists(buildDir() / "tavrin")) << "no executable in " << buildDir();
  expectPackagedLayout(buildDir());
  ASSERT_FALSE(installed().empty());
  expectPackagedLayout(installed());
  EXPECT_EQ(resourceFiles(installed()), resourceFiles(buildDir()));
  EXPECT_EQ(fs::canonical(home_ / "prefix/bin/tavrin"), fs::canonical(installed() / "tavrin"));
}

TEST_F(ToolLayoutTest, StartedDirectlyOnAFreshHomeEachAsksForSetup) {
  ASSERT_TRUE(fs::exists(buildDir() / "tavrin")) << "no executable in " << buildDir();
  ASSERT_FALSE(installed().empty());
  for (const fs::path& program : {buildDir() / "tavrin", home_ / "prefix/bin/tavrin"}) {
    SCOPED_TRACE(program.string());
    program_ = program;
    const std::string status = startOnFreshHome();
    EXPECT_NE(status.find("Finish setting up Tavrin"), std::string::npos) << status << "\n" << log();
    EXPECT_EQ(log().find("app       config "), std::string::npos) << "no app config was loaded\n" << log();
    EXPECT_FALSE(fs::exists(data() / "engine.json")) << "nothing is installed without the person";
  }
}

TEST_F(ToolLayoutTest, AnAppConfigNamedForDevelopmentIsSaidInTheLog) {
  ASSERT_TRUE(fs::exists(buildDir() / "tavrin")) << "no executable in " << buildDir();
  useEngine(Recogniser::script, "hello\n");
  const std::string status = startOnFreshHome({configEntry()});
  EXPECT_EQ(status.find("Finish setting up Tavrin"), std::string::npos) << status;
  const std::string lines = log();
  EXPECT_NE(lines.find("app       config file=" + config().string() + " layout=development"), std::string::npos)
      << lines;
}

}  // namespace
}  // namespace tavrin::testing
