// Where the program finds its engine, sandbox tool and setup tool: beside the
// executable, through the app config among its resources, in the build folder
// and in an installed prefix alike. Started directly, with nothing but a home,
// either one types a spoken take.
#include <unistd.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "foundation/dictation_paths.h"
#include "tavrin_run_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

class ToolLayoutTest : public TavrinRunFixture {
 protected:
  // The build's install script run into a prefix in the home, as `cmake --install`
  // runs it; the folder that holds the program. That script ends by writing its
  // list of installed files into the build folder, so a copy that writes the list
  // into the home runs instead: the test leaves the build as it found it.
  fs::path install() {
    const fs::path prefix = home_ / "prefix";
    const std::string script = readFile(buildDir() / "cmake_install.cmake");
    static const std::regex manifest(R"(file\(WRITE "[^"]*/\$\{CMAKE_INSTALL_MANIFEST\}")");
    EXPECT_TRUE(std::regex_search(script, manifest)) << "the install script no longer writes its manifest so";
    writeFile(home_ / "cmake_install.cmake",
              std::regex_replace(script, manifest,
                                 "file(WRITE \"" + home_.path().string() + "/$${CMAKE_INSTALL_MANIFEST}\""));
    const std::string command = "cmake -DCMAKE_INSTALL_PREFIX=" + shellQuoted(prefix) + " -P " +
                                shellQuoted(home_ / "cmake_install.cmake") + " > " + shellQuoted(home_ / "install.txt") +
                                " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile(home_ / "install.txt");
    EXPECT_TRUE(fs::exists(home_ / "install_manifest.txt"));
    return prefix / "lib/tavrin";
  }

  // The lookup the program makes from its own folder, as a fresh home sees it.
  DictationPaths pathsBeside(const fs::path& folder) const {
    const fs::path resources = folder / "Resources";
    return DictationPaths({}, user().string(), resources.string(), resources / "config.json");
  }

  void expectToolsBeside(const fs::path& folder) const {
    SCOPED_TRACE(folder.string());
    const DictationPaths paths = pathsBeside(folder);
    ASSERT_FALSE(paths.bundleMode()) << (paths.configProblem() ? paths.configProblem()->reason : "no app config");
    EXPECT_TRUE(paths.engineInstalled());
    EXPECT_EQ(fs::path(paths.root()), folder / "engine");
    EXPECT_EQ(::access(paths.python().c_str(), X_OK), 0) << paths.python();
    EXPECT_TRUE(fs::is_regular_file(paths.worker())) << paths.worker();
    const std::string sandbox = paths.value("SANDBOX", "");
    EXPECT_EQ(fs::path(sandbox), folder / "tavrin-sandbox");
    EXPECT_EQ(::access(sandbox.c_str(), X_OK), 0) << sandbox;
    EXPECT_EQ(fs::path(paths.setupRepo()), folder / "Resources");
    EXPECT_TRUE(fs::is_regular_file(fs::path(paths.setupRepo()) / "setup/vemovantle_setup.py"));
    // The packaged road: modes, and long dictation while the person speaks.
    EXPECT_TRUE(paths.supportsMode());
    EXPECT_FALSE(paths.supportsLegacyProfiles());
  }
};

TEST_F(ToolLayoutTest, TheBuildAndAnInstallFindTheirToolsBesideTheExecutable) {
  ASSERT_TRUE(fs::exists(buildDir() / "tavrin")) << "no executable in " << buildDir();
  expectToolsBeside(buildDir());
  // Whatever list of installed files the build folder holds (a person's own install) stays as it was.
  const fs::path buildManifest = buildDir() / "install_manifest.txt";
  const auto manifestTime = [&] {
    std::error_code error;
    return fs::last_write_time(buildManifest, error);
  };
  const auto before = manifestTime();
  const fs::path installed = install();
  EXPECT_EQ(manifestTime(), before) << "the install wrote into the build folder";
  expectToolsBeside(installed);
  // The installed config names the installed tools, never the build's.
  EXPECT_EQ(readFile(installed / "Resources/config.json").find(buildDir().string()), std::string::npos);
  EXPECT_EQ(fs::canonical(home_ / "prefix/bin/tavrin"), fs::canonical(installed / "tavrin"));
}

TEST_F(ToolLayoutTest, StartedDirectlyTheBuildAndTheInstalledProgramTypeASpokenTake) {
  ASSERT_TRUE(fs::exists(buildDir() / "tavrin")) << "no executable in " << buildDir();
  ASSERT_EQ(std::system("command -v text2wave >/dev/null 2>&1"), 0) << "festival is not installed";
  fs::copy_file(sourceDir() / "examples/hello-take.json", home_ / "hello-take.json");
  ASSERT_TRUE(speak(sourceDir() / "examples/hello-take.txt", home_ / "hello-take.wav"));
  // Long dictation starts its capture a little after the press: the second tap comes later.
  auto desktop = nlohmann::json::parse(readFile(home_ / "hello-take.json"));
  desktop["keyEvents"][1]["at"] = 5.0;
  writeFile(home_ / "hello-take.json", desktop.dump());
  const auto said = words(readFile(sourceDir() / "examples/hello-take.txt"));

  for (const fs::path& program : {buildDir() / "tavrin", install().parent_path().parent_path() / "bin/tavrin"}) {
    SCOPED_TRACE(program.string());
    program_ = program;
    fs::remove_all(user());
    // No app config, engine or sandbox named: the program finds its own.
    ASSERT_EQ(launch("hello-take.json"), 0) << errors();
    EXPECT_EQ(log().find("setup "), std::string::npos) << log();
    const auto result = nlohmann::json::parse(lastLine(output()), nullptr, false);
    ASSERT_TRUE(result.is_object()) << errors() << log();
    // Pieces decoded while the person speaks may hear one short word differently.
    const auto typed = words(result.value("received", ""));
    ASSERT_EQ(typed.size(), said.size()) << result.dump() << "\n" << log();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < said.size(); ++i) differing += typed[i] != said[i];
    EXPECT_LE(differing, 1U) << result.dump();
  }
}

}  // namespace
}  // namespace tavrin::testing
