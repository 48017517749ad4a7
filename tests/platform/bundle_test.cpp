/*
 * Checks how a bundle finds its root folder, reads Resources/Info.json and looks up resources
 * under it. Missing or broken pieces come back as empty values, so callers can ask without
 * checking first. Two tests change state that the whole process shares, the current folder and the
 * main root override, and put it back before they end. The last one reads the real Info.json from
 * the source tree.
 */
#include "platform/bundle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::readFile;
using tavrin::testing::TempDir;
using tavrin::testing::writeFile;

TEST(Bundle, ReadsInfoAndResourcesBesideTheRoot) {
  TempDir dir;
  writeFile(dir / "Resources/Info.json", R"({"CFBundleIdentifier":"com.example.app","CFBundleVersion":7})");
  writeFile(dir / "Resources/sounds/start.wav", "RIFF");
  Bundle bundle(dir.path());
  EXPECT_EQ(bundle.bundleIdentifier(), "com.example.app");
  EXPECT_EQ(bundle.infoString("CFBundleVersion"), std::nullopt);  // a number is not a text
  EXPECT_EQ(bundle.resourcePath(), dir / "Resources");
  EXPECT_EQ(bundle.pathForResource("Info", "json"), dir / "Resources/Info.json");
  EXPECT_EQ(bundle.pathForResource("start", "wav", "sounds"), dir / "Resources/sounds/start.wav");
  EXPECT_EQ(bundle.pathForResource("missing", "json"), std::nullopt);
  // Followed literally, this path would reach the existing Info.json, so the empty answer shows
  // that the name itself is turned down. The next line does the same for the subfolder.
  EXPECT_EQ(bundle.pathForResource("../Resources/Info", "json"), std::nullopt);
  EXPECT_EQ(bundle.pathForResource("Info", "json", "../Resources"), std::nullopt);
}

TEST(Bundle, MissingPiecesFailClosed) {
  TempDir dir;
  Bundle empty(dir.path());
  EXPECT_EQ(empty.resourcePath(), std::nullopt);
  EXPECT_EQ(empty.pathForResource("Info", "json"), std::nullopt);
  // Without an Info.json the dictionary is still an object, just an empty one, so key lookups on
  // it need no special case.
  EXPECT_TRUE(empty.infoDictionary().is_object());
  EXPECT_TRUE(empty.infoDictionary().empty());

  writeFile(dir / "Resources/Info.json", "{broken");
  // Builds a new Bundle after the write, so the result does not depend on what the earlier one had
  // already read. Broken JSON then acts like a missing key.
  EXPECT_EQ(Bundle(dir.path()).bundleIdentifier(), std::nullopt);
}

TEST(Bundle, MainIsFoundFromTheExecutableNotTheCurrentFolder) {
  TempDir decoy;
  writeFile(decoy / "Resources/Info.json", R"({"CFBundleIdentifier":"decoy"})");
  fs::path previous = fs::current_path();
  fs::current_path(decoy.path());
  Bundle main = Bundle::main();
  // The current folder belongs to the whole process. It is put back before the checks because a
  // failing ASSERT would leave the test at once.
  fs::current_path(previous);

  auto exe = Bundle::executablePath();
  ASSERT_TRUE(exe);
  EXPECT_EQ(main.bundlePath(), exe->parent_path());
  EXPECT_NE(main.bundleIdentifier(), std::optional<std::string>("decoy"));
}

TEST(Bundle, TestsCanOverrideTheMainRoot) {
  TempDir dir;
  writeFile(dir / "Resources/Info.json", R"({"CFBundleIdentifier":"com.example.override"})");
  Bundle::overrideMainRoot(dir.path());
  EXPECT_EQ(Bundle::main().bundleIdentifier(), "com.example.override");
  // The override outlives this test's temporary folder, so leaving it set would point later tests
  // at a deleted root.
  Bundle::overrideMainRoot(std::nullopt);
  EXPECT_NE(Bundle::main().bundleIdentifier(), std::optional<std::string>("com.example.override"));
}

TEST(Bundle, ShippedInfoHasTheKeysTheAppReads) {
  const char* source = std::getenv("TAVRIN_SOURCE_DIR");
  // Three steps up from tests/platform/bundle_test.cpp give the source root. The environment
  // variable comes first, for builds where __FILE__ does not lead to the sources.
  fs::path root = source ? fs::path(source) : fs::path(__FILE__).parent_path().parent_path().parent_path();
  auto info = parseJsonObject(readFile(root / "resources/Info.json"));
  ASSERT_TRUE(info);
  EXPECT_EQ(jsonString(*info, "CFBundleIdentifier"), "com.vemo.zavavazarodivu");
  for (const char* key : {"CFBundleName", "CFBundleShortVersionString", "CFBundleVersion", "VemoVantleVersion"}) {
    // jsonString gives a value for text alone, so a number under one of these keys would fail as
    // well.
    EXPECT_TRUE(jsonString(*info, key)) << key;
  }
}

}  // namespace
}  // namespace tavrin::platform
