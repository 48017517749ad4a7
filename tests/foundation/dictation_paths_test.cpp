/*
 * Checks how DictationPaths settles each path and switch from an environment map, a JSON document
 * and built-in defaults. A table of cases drives one parameterised test, which writes the
 * documents into a fresh temporary folder, builds the object and compares named properties as
 * text. A fixture then covers what depends on the kind of file on disk: links, oversized
 * documents, executable bits and the layout beside a program. Environment and home are passed in
 * as arguments, so these tests leave the process environment alone.
 */
#include "foundation/dictation_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "support/temp_dir.h"

namespace tavrin {
namespace {

using Env = DictationPaths::Environment;
using testing::TempDir;
using testing::writeFile;

// Placeholders in expected texts: {home} and {res}.
std::string expand(std::string text, const std::string& home, const std::string& res) {
  // The first element names the pair type because a braced list cannot deduce its type from bare
  // inner braces; the second element then converts to it.
  for (auto [key, value] : {std::pair<std::string, std::string>{"{home}", home}, {"{res}", res}}) {
    // The search starts again from the front after each replacement, so repeated placeholders are
    // covered. A value that contained its own placeholder would keep this loop running for ever.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

// Lets a case name just the properties it cares about. Switches are turned into "true" or "false"
// so that one string comparison serves every property. A name in a case that is not listed here
// makes at() throw, which fails that case.
const std::map<std::string, std::function<std::string(const DictationPaths&)>> kProperties = {
    {"bundleMode", [](const DictationPaths& p) { return p.bundleMode() ? "true" : "false"; }},
    {"setupData", [](const DictationPaths& p) { return p.setupData(); }},
    {"root", [](const DictationPaths& p) { return p.root(); }},
    {"python", [](const DictationPaths& p) { return p.python(); }},
    {"worker", [](const DictationPaths& p) { return p.worker(); }},
    {"engineConfig", [](const DictationPaths& p) { return p.engineConfig(); }},
    {"data", [](const DictationPaths& p) { return p.data(); }},
    {"setupAppConfig", [](const DictationPaths& p) { return p.setupAppConfig(); }},
    {"supportsMode", [](const DictationPaths& p) { return p.supportsMode() ? "true" : "false"; }},
    {"supportsLegacyProfiles", [](const DictationPaths& p) { return p.supportsLegacyProfiles() ? "true" : "false"; }},
};

// One lookup scenario. An unset document means the file is not written at all, while "{}" is a
// document that exists and sets nothing; the first gives bundle mode and the second the
// development layout.
struct LookupCase {
  const char* name;
  // A variable set to "" differs from one left out: the empty text is taken as the value and no
  // default replaces it.
  Env env;
  std::optional<std::string> userDocument;    // <home>/.local/share/tavrin/config.json
  std::optional<std::string> bundleDocument;  // <res>/config.json
  // When false, the constructor gets no resources path, although the folder is still created on
  // disk.
  bool withResources;
  // Properties left out of this map are not checked for the case. The texts may hold placeholders,
  // filled in once the temporary folder is known.
  std::map<std::string, std::string> expected;
};

// Taken together, the root cases fix one order: the PROJECT_ROOT variable, the document's
// project_root, the ROOT variable, then the document's root. So with ROOT=/env-root, a document
// saying project_root=/doc-project wins, but one saying root=/doc-root loses. A worker without a
// value of its own is the root with a suffix, which is why an empty root gives "/worker.py" in the
// development layout and "/mac/worker_bridge.py" in bundle mode. A value of the wrong kind, such
// as data=5, falls back to the default.
const std::vector<LookupCase> kLookupCases = {
    {"nothing loaded: bundle mode",
     {}, std::nullopt, std::nullopt, true,
     {{"bundleMode", "true"},
      {"setupData", "{home}/.local/share/tavrin"},
      {"engineConfig", "{home}/.local/share/tavrin/engine.json"},
      {"python", "{home}/.local/share/tavrin/envs/asr/bin/python"},
      {"root", "{res}"},
      {"worker", "{res}/mac/worker_bridge.py"},
      {"data", "{home}/.local/share/tavrin"},
      {"setupAppConfig", "{home}/.local/share/tavrin/mac-app.json"},
      {"supportsMode", "true"},
      {"supportsLegacyProfiles", "false"}}},
    {"empty user document: development layout",
     {}, "{}", std::nullopt, true,
     {{"bundleMode", "false"},
      {"engineConfig", ""},
      {"python", "{res}/.venv/bin/python"},
      {"worker", "{res}/worker.py"},
      {"data", "{home}/.local/share/tavrin"},
      {"supportsMode", "false"},
      {"supportsLegacyProfiles", "true"}}},
    {"array document counts as absent", {}, "[1,2]", std::nullopt, true, {{"bundleMode", "true"}}},
    {"malformed document counts as absent", {}, "{not json", std::nullopt, true, {{"bundleMode", "true"}}},
    {"bundle document used when no user document", {}, std::nullopt, R"({"data":"/d"})", true,
     {{"bundleMode", "false"}, {"data", "/d"}}},
    {"user document beats bundle document", {}, R"({"data":"/user"})", R"({"data":"/bundle"})", true,
     {{"data", "/user"}}},
    {"environment config naming a missing file gives bundle mode",
     {{"VEMO_DICTATION_CONFIG", "/nonexistent/config.json"}}, "{}", std::nullopt, true, {{"bundleMode", "true"}}},
    {"empty ROOT variable empties root",
     {{"VEMO_DICTATION_ROOT", ""}}, "{}", std::nullopt, true, {{"root", ""}, {"worker", "/worker.py"}}},
    {"PROJECT_ROOT variable beats document root",
     {{"VEMO_DICTATION_PROJECT_ROOT", "/env-project"}}, R"({"root":"/doc-root"})", std::nullopt, true,
     {{"root", "/env-project"}}},
    {"document project_root beats ROOT variable",
     {{"VEMO_DICTATION_ROOT", "/env-root"}}, R"({"project_root":"/doc-project"})", std::nullopt, true,
     {{"root", "/doc-project"}}},
    {"ROOT variable beats document root",
     {{"VEMO_DICTATION_ROOT", "/env-root"}}, R"({"root":"/doc-root"})", std::nullopt, true, {{"root", "/env-root"}}},
    {"WORKER_ENTRY beats WORKER", {{"VEMO_DICTATION_WORKER", "/w"}}, R"({"worker_entry":"/we"})", std::nullopt, true,
     {{"worker", "/we"}}},
    {"Boolean document value reads as text", {}, R"({"supports_mode":true})", std::nullopt, true,
     {{"supportsMode", "true"}}},
    {"other text is false", {}, R"({"supports_mode":"TRUE"})", std::nullopt, true, {{"supportsMode", "false"}}},
    {"numbers fall back to the default", {}, R"({"data":5,"supports_legacy_profiles":1})", std::nullopt, true,
     {{"data", "{home}/.local/share/tavrin"}, {"supportsLegacyProfiles", "true"}}},
    {"environment beats document", {{"VEMO_DICTATION_DATA", "/env"}}, R"({"data":"/doc"})", std::nullopt, true,
     {{"data", "/env"}}},
    {"empty environment value is used", {{"VEMO_DICTATION_ENGINE_CONFIG", ""}}, std::nullopt, std::nullopt, true,
     {{"engineConfig", ""}}},
    {"the XDG data place moves setup data, data and the user document", {{"XDG_DATA_HOME", "/xdg"}}, std::nullopt,
     std::nullopt, true, {{"setupData", "/xdg/tavrin"}, {"data", "/xdg/tavrin"}, {"bundleMode", "true"}}},
    {"no resources: root is empty, never the current folder", {}, std::nullopt, std::nullopt, false,
     {{"root", ""}, {"worker", "/mac/worker_bridge.py"}}},
};

class DictationPathsLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(DictationPathsLookup, FollowsTheLookupOrder) {
  const LookupCase& c = GetParam();
  TempDir dir;
  std::string home = (dir / "home").string();
  std::string res = (dir / "App.app/Contents/Resources").string();
  std::filesystem::create_directories(res);
  // The home folder has not been created at this point, so this relies on writeFile making the
  // missing parent folders.
  if (c.userDocument) writeFile(home + "/.local/share/tavrin/config.json", *c.userDocument);
  // The bundle document reaches the constructor as a path of its own, separate from the resources
  // folder, and stays unset when the case has none.
  std::optional<std::filesystem::path> bundled;
  if (c.bundleDocument) {
    writeFile(res + "/config.json", *c.bundleDocument);
    bundled = res + "/config.json";
  }
  DictationPaths paths(c.env, home, c.withResources ? std::optional<std::string>(res) : std::nullopt, bundled);
  for (const auto& [property, expected] : c.expected) {
    // The expected text is expanded here because the temporary folder has a new name in each run.
    // The case name goes into the message, since the generated test name carries only an index.
    EXPECT_EQ(kProperties.at(property)(paths), expand(expected, home, res)) << c.name << ": " << property;
  }
  // Holds for every case in the table: a config path is reported exactly when a document was
  // accepted. A malformed or array document must therefore leave no path behind either.
  EXPECT_EQ(paths.configURL().has_value(), !paths.bundleMode());
}

INSTANTIATE_TEST_SUITE_P(Cases, DictationPathsLookup, ::testing::ValuesIn(kLookupCases));

// Each test gets a new object of this class, and with it a folder of its own, so files written by
// one test are not seen by the next.
class DictationPathsDisk : public ::testing::Test {
 protected:
  // The file needs its mode set after writing, since uvBinary passes over a file that lacks the
  // executable bit.
  void makeExecutable(const std::string& path) {
    writeFile(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
  }
  // Must stay above home and res: members are initialised in declaration order, and both are built
  // from this folder.
  TempDir dir;
  std::string home = (dir / "home").string();
  std::string res = (dir / "App.app/Contents/Resources").string();
};

TEST_F(DictationPathsDisk, LinkedOrOversizedDocumentIsRefused) {
  // The link's target is a valid document, so following the link would turn bundle mode off and
  // fail the check.
  writeFile(dir / "real.json", R"({"data":"/x"})");
  std::filesystem::create_directories(home + "/.local/share/tavrin");
  std::filesystem::create_symlink(dir / "real.json", home + "/.local/share/tavrin/config.json");
  EXPECT_TRUE(DictationPaths({}, home, res, std::nullopt).bundleMode());

  // This is well-formed JSON of configSizeLimit + 8 bytes: six before the run of x and two after
  // it. Only its size can be the reason for refusing it.
  writeFile(dir / "big.json", "{\"a\":\"" + std::string(DictationPaths::configSizeLimit, 'x') + "\"}");
  EXPECT_TRUE(DictationPaths({{"VEMO_DICTATION_CONFIG", (dir / "big.json").string()}}, home, res, std::nullopt)
                  .bundleMode());
  // A folder in place of a file is refused as well.
  EXPECT_TRUE(DictationPaths({{"VEMO_DICTATION_CONFIG", dir.path().string()}}, home, res, std::nullopt).bundleMode());
}

TEST_F(DictationPathsDisk, SetupRepoAndUvBinary) {
  // The same object is asked again after files appear below and its answer changes, so setupRepo
  // looks at the disk on each call.
  DictationPaths none({}, home, res, std::nullopt);
  EXPECT_EQ(none.setupRepo(), res);
  EXPECT_FALSE(none.uvBinary().has_value());

  // The prototype folder is chosen only while the resources folder has no setup script of its own;
  // once both exist, the resources folder wins.
  writeFile(res + "/prototype/setup/vemovantle_setup.py", "");
  EXPECT_EQ(none.setupRepo(), res + "/prototype");
  writeFile(res + "/setup/vemovantle_setup.py", "");
  EXPECT_EQ(none.setupRepo(), res);

  // VEMOVANTLE_UV names a file that exists but cannot be run, so the lookup moves on to
  // VEMO_DICTATION_UV instead of giving up.
  writeFile(dir / "not-executable", "");
  makeExecutable((dir / "uv2").string());
  DictationPaths env({{"VEMOVANTLE_UV", (dir / "not-executable").string()}, {"VEMO_DICTATION_UV", (dir / "uv2").string()}},
                     home, res, std::nullopt);
  EXPECT_EQ(env.uvBinary(), (dir / "uv2").string());
  makeExecutable(res + "/uv");
  EXPECT_EQ(DictationPaths({}, home, res, std::nullopt).uvBinary(), res + "/uv");
  // A relative name is never looked up in the current folder.
  EXPECT_EQ(DictationPaths({{"VEMOVANTLE_UV", "uv"}}, home, res, std::nullopt).uvBinary(), res + "/uv");
}

TEST_F(DictationPathsDisk, EngineInstalledNeedsAllThreeFilesInBundleMode) {
  // With no document, python and engineConfig lie under home and worker under the resources, so
  // the three files are spread over two trees.
  DictationPaths paths({}, home, res, std::nullopt);
  writeFile(paths.python(), "");
  writeFile(paths.worker(), "");
  // Two of the three files are not enough; the engine config is still missing.
  EXPECT_FALSE(paths.engineInstalled());
  writeFile(paths.engineConfig(), "{}");
  EXPECT_TRUE(paths.engineInstalled());

  // From here a user document exists in home, which switches that home to the development layout.
  // Another home does not see it and stays in bundle mode.
  writeFile(home + "/.local/share/tavrin/config.json", "{}");
  EXPECT_TRUE(DictationPaths({}, (dir / "other").string(), std::nullopt, std::nullopt).bundleMode());
  // Outside bundle mode the three files are not demanded: the answer is true even with no
  // resources folder given.
  EXPECT_TRUE(DictationPaths({}, home, std::nullopt, std::nullopt).engineInstalled());
}

// A program's own lookup from its folder: the resources beside the executable,
// and the app config among them only when one lies there.
TEST_F(DictationPathsDisk, AProgramFolderGivesItsResourcesAndOnlyTheConfigThatLiesThere) {
  const std::filesystem::path program = dir / "lib/tavrin";
  const std::filesystem::path resources = program / "Resources";
  // Writing the worker also brings the Resources folder into being, which is what ofProgramIn
  // looks for.
  writeFile(resources / "mac/worker_bridge.py", "");

  const DictationPaths packaged = DictationPaths::ofProgramIn(program, {}, home);
  EXPECT_EQ(packaged.resources(), resources.string());
  EXPECT_TRUE(packaged.bundleMode());
  EXPECT_EQ(packaged.worker(), (resources / "mac/worker_bridge.py").string());
  EXPECT_EQ(packaged.engineConfig(), home + "/.local/share/tavrin/engine.json");

  // The config is written before the second object is built. Its presence alone turns bundle mode
  // off, and its project_root becomes the root.
  writeFile(resources / "config.json", R"({"project_root": "/dev/engine"})");
  const DictationPaths development = DictationPaths::ofProgramIn(program, {}, home);
  EXPECT_FALSE(development.bundleMode());
  EXPECT_EQ(development.configURL(), resources / "config.json");
  EXPECT_EQ(development.root(), "/dev/engine");

  // A program folder without Resources yields no resources value, rather than a path to something
  // that does not exist.
  const DictationPaths bare = DictationPaths::ofProgramIn(dir / "nowhere", {}, home);
  EXPECT_FALSE(bare.resources().has_value());
  EXPECT_TRUE(bare.bundleMode());
}

TEST_F(DictationPathsDisk, ValueLooksUpAnyKey) {
  // Keys are asked for in upper case without a prefix. CUSTOM_KEY is found as custom_key in the
  // document, OTHER as VEMO_DICTATION_OTHER in the environment, and a key found in neither gives
  // the caller's default. A JSON false comes back as the text "false", not as a missing value.
  writeFile(dir / "c.json", R"({"custom_key":"doc","flag_key":false})");
  DictationPaths paths({{"VEMO_DICTATION_CONFIG", (dir / "c.json").string()}, {"VEMO_DICTATION_OTHER", "env"}}, home,
                       std::nullopt, std::nullopt);
  EXPECT_EQ(paths.value("CUSTOM_KEY", "d"), "doc");
  EXPECT_EQ(paths.value("FLAG_KEY", "d"), "false");
  EXPECT_EQ(paths.value("OTHER", "d"), "env");
  EXPECT_EQ(paths.value("MISSING", "d"), "d");
  EXPECT_EQ(paths.configURL(), dir / "c.json");
}

}  // namespace
}  // namespace tavrin
