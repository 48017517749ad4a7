/*
 * Checks how MacAppConfigHeal repairs a JSON settings document whose recorded paths still point at
 * a place the program has moved away from. The fixture plants a bundle-shaped resources folder in
 * a temporary directory; a test then writes a document at config, calls heal with the folder the
 * program now runs from, and reads the file back. A true result goes with a rewritten file, a
 * false one with a document left byte for byte as it was. The last test covers the path rules that
 * heal's decisions rest on, without touching the disk.
 */
#include "foundation/mac_app_config_heal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

class MacAppConfigHealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(resources);
    // An empty bridge script is enough, because its presence is what counts:
    // BundleWithoutBridgeIsNotRepaired deletes it and heal then declines.
    writeFile(resources + "/mac/worker_bridge.py", "");
  }
  // Must stay the first member: resources and config are built from it, and members are
  // initialised in the order they are declared.
  TempDir dir;
  std::string resources = (dir / "Moved/Vemo.app/Contents/Resources").string();
  std::filesystem::path config = dir / "setup/mac-app.json";
};

// The input order is deliberately scrambled. Four known keys come first in a fixed order, then the
// others sorted by name, so zeta moves from first to last, after alpha and nested. Values other
// than the two paths are carried over, including the nested object.
TEST_F(MacAppConfigHealTest, StaleDocumentIsRewrittenInKeyOrder) {
  writeFile(config, R"({"zeta":"/a/b","python":"/py","supports_mode":true,"alpha":2.5,"nested":{"k":[1,"x/y"]},)"
                    R"("project_root":"/Old/Vemo.app/Contents/Resources",)"
                    R"("worker_entry":"/Old/Vemo.app/Contents/Resources/mac/worker_bridge.py"})");
  ::chmod(config.c_str(), 0644);
  ASSERT_TRUE(MacAppConfigHeal::heal(config, resources));
  std::string expected = "{\n"
                         "  \"project_root\": \"" + resources + "\",\n"
                         "  \"python\": \"/py\",\n"
                         "  \"worker_entry\": \"" + resources + "/mac/worker_bridge.py\",\n"
                         "  \"supports_mode\": true,\n"
                         "  \"alpha\": 2.5,\n"
                         "  \"nested\": {\"k\":[1,\"x/y\"]},\n"
                         "  \"zeta\": \"/a/b\"\n"
                         "}\n";
  EXPECT_EQ(readFile(config), expected);
  struct stat info {};
  ::stat(config.c_str(), &info);
  // The mask drops the file type bits. The mode was set to 0644 beforehand, so a rewrite that left
  // a fresh 0600 file in place would fail here.
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "the document keeps its permissions";
  EXPECT_FALSE(MacAppConfigHeal::heal(config, resources)) << "a healed document is current";
}

TEST_F(MacAppConfigHealTest, KeysAreEscapedSoTheDocumentStaysValid) {
  // The key holds a quote, a backslash and a newline, which would each break the JSON if written
  // raw; parsing the result back proves the round trip.
  platform::Json doc = {{"we\"ird\\key\n", 1}, {"project_root", "/old"}};
  auto text = MacAppConfigHeal::healedText(doc, resources);
  ASSERT_TRUE(text.has_value());
  auto parsed = platform::parseJsonObject(*text);
  ASSERT_TRUE(parsed.has_value()) << *text;
  EXPECT_EQ((*parsed)["we\"ird\\key\n"], 1);
  EXPECT_FALSE(parsed->contains("python")) << "only keys present in the document appear";
}

struct UnchangedCase {
  const char* name;
  std::string document;  // empty: no file
  std::optional<std::string> resources;
};

TEST_F(MacAppConfigHealTest, LeavesTheDocumentAlone) {
  // Both paths differ from the current ones only in spelling: a trailing slash and a "/./"
  // component. They have to be compared in standardized form, or heal would rewrite a correct
  // document.
  std::string current = R"({"project_root":")" + resources + R"(/","worker_entry":")" + resources +
                        R"(/mac/./worker_bridge.py"})";
  const std::vector<UnchangedCase> cases = {
      {"already current (trailing slash, dot component)", current, resources},
      {"development run", R"({"project_root":"/old"})", (dir / "build/Resources").string()},
      {"no resource folder", R"({"project_root":"/old"})", std::nullopt},
      {"not JSON", "{oops", resources},
      {"not an object", "[1]", resources},
      {"no document", "", resources},
  };
  for (const auto& c : cases) {
    // Clears the previous case's file; otherwise the last case, which needs no document at all,
    // would find one.
    std::filesystem::remove(config);
    if (!c.document.empty()) writeFile(config, c.document);
    EXPECT_FALSE(MacAppConfigHeal::heal(config, c.resources)) << c.name;
    // For the case without a document this also checks that heal does not create one.
    EXPECT_EQ(std::filesystem::exists(config), !c.document.empty()) << c.name;
    if (!c.document.empty()) {
      EXPECT_EQ(readFile(config), c.document) << c.name;
    }
  }
}

// This platform installs the program beside its "Resources" folder; moving the
// installation is repaired like moving a bundle. A checkout's folder is not one.
TEST_F(MacAppConfigHealTest, AMovedInstallationOfThisPlatformIsRepaired) {
  const std::string installed = (dir / "opt/tavrin/Resources").string();
  writeFile(installed + "/mac/worker_bridge.py", "");
  // Info.json beside the bridge is what marks this folder as an installation; the checkout below
  // has the bridge but not this file.
  writeFile(installed + "/Info.json", "{}");
  writeFile(config, R"({"project_root":"/usr/local/lib/tavrin/Resources"})");
  ASSERT_TRUE(MacAppConfigHeal::heal(config, installed));
  const auto healed = platform::parseJsonObject(readFile(config));
  ASSERT_TRUE(healed.has_value());
  EXPECT_EQ((*healed)["project_root"], installed);
  // The document held only project_root, so worker_entry is added by the repair and not merely
  // updated.
  EXPECT_EQ((*healed)["worker_entry"], installed + "/mac/worker_bridge.py");

  const std::string checkout = (dir / "checkout/Resources").string();
  writeFile(checkout + "/mac/worker_bridge.py", "");
  writeFile(config, R"({"project_root":"/old"})");
  EXPECT_FALSE(MacAppConfigHeal::heal(config, checkout)) << "no Info.json: not an installation";
  EXPECT_EQ(readFile(config), R"({"project_root":"/old"})");
}

TEST_F(MacAppConfigHealTest, BundleWithoutBridgeIsNotRepaired) {
  std::filesystem::remove(resources + "/mac/worker_bridge.py");
  writeFile(config, R"({"project_root":"/old"})");
  EXPECT_FALSE(MacAppConfigHeal::heal(config, resources));
  EXPECT_EQ(readFile(config), R"({"project_root":"/old"})");
}

TEST_F(MacAppConfigHealTest, LinkedOrOversizedDocumentIsRefused) {
  // The linked file is a stale document that would qualify for repair, so the link itself is the
  // only reason left to refuse.
  writeFile(dir / "elsewhere.json", R"({"project_root":"/old"})");
  std::filesystem::create_directories(config.parent_path());
  std::filesystem::create_symlink(dir / "elsewhere.json", config);
  EXPECT_FALSE(MacAppConfigHeal::heal(config, resources));
  EXPECT_TRUE(std::filesystem::is_symlink(config));
  EXPECT_EQ(readFile(dir / "elsewhere.json"), R"({"project_root":"/old"})");

  // Removes the link and not its target, so the next write creates a regular file at config.
  std::filesystem::remove(config);
  // The padding alone is sizeLimit bytes, so the keys and punctuation around it push the document
  // over the limit.
  std::string big = R"({"project_root":"/old","pad":")" + std::string(MacAppConfigHeal::sizeLimit, 'x') + "\"}";
  writeFile(config, big);
  EXPECT_FALSE(MacAppConfigHeal::heal(config, resources));
  EXPECT_EQ(readFile(config).size(), big.size());
}

TEST(MacAppConfigHealRules, BundleResourcesAndStandardizedPaths) {
  EXPECT_TRUE(MacAppConfigHeal::isBundleResources("/Applications/V.app/Contents/Resources"));
  // The check works on the text as given: a trailing slash is enough to fail it.
  EXPECT_FALSE(MacAppConfigHeal::isBundleResources("/Applications/V.app/Contents/Resources/"));
  EXPECT_FALSE(MacAppConfigHeal::isBundleResources(std::nullopt));
  // The "." is dropped, "b/.." cancels out and the trailing slash goes, leaving /a/c. In the next
  // case ".." at the root stays at the root.
  EXPECT_EQ(MacAppConfigHeal::standardizedPath("/a/./b/../c/"), "/a/c");
  EXPECT_EQ(MacAppConfigHeal::standardizedPath("/../a"), "/a");
  EXPECT_EQ(MacAppConfigHeal::standardizedPath("/a//b"), "/a/b");
}

}  // namespace
}  // namespace tavrin
