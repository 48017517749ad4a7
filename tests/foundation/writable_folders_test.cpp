#include "foundation/writable_folders.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using HomeSource = WritableFolders::HomeSource;

// The folders are made privately, with any missing parents (a fresh home too).
TEST(WritableFoldersTest, MakesTheApplicationsFoldersPrivately) {
  TempDir dir;
  const fs::path home = dir / "home";
  const platform::StandardPlaces places(home, {{"XDG_STATE_HOME", (dir / "state").string()}});
  const auto folders = WritableFolders::applicationFolders(places);
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].role, "data folder");
  EXPECT_EQ(folders[0].path, home / ".local/share/tavrin");
  EXPECT_EQ(folders[1].path, home / ".config/tavrin");
  EXPECT_EQ(folders[2].path, dir / "state/tavrin");  // a missing XDG base is made, as its rules say

  EXPECT_FALSE(WritableFolders(home, HomeSource::environment, folders).check().has_value());
  for (const auto& folder : folders) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.path.c_str(), &info), 0) << folder.path;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder.path;
  }
}

// Each failure names the folder, the part of its path that failed and the
// system's reason; these fail for root too.
TEST(WritableFoldersTest, AFolderThatCannotBeWrittenIsNamedWithThePartThatFailed) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> plant;
    const char* home;  // under the test's folder
    HomeSource source;
    std::string said;  // <h>: the home, <d>: the test's folder
  };
  const std::vector<Case> cases = {
      {"home under a file", [](const auto& d) { writeFile(d / "file", ""); }, "file/home", HomeSource::environment,
       "can't write the data folder <h>/.local/share/tavrin: <d>/file: Not a directory"},
      {"file in place of a parent", [](const auto& d) { writeFile(d / "home/.local", ""); }, "home",
       HomeSource::environment, "can't write the data folder <h>/.local/share/tavrin: <h>/.local: Not a directory"},
      {"file in place of the folder", [](const auto& d) { writeFile(d / "home/.local/share/tavrin", ""); }, "home",
       HomeSource::environment, "can't write the data folder <h>/.local/share/tavrin: Not a directory"},
      {"file in place of the home, from the user database", [](const auto& d) { writeFile(d / "home", ""); },
       "home", HomeSource::userDatabase,
       "can't write the data folder <h>/.local/share/tavrin: the home folder <h>: Not a directory "
       "(HOME is not set; the home folder <h> is the user database's)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path home = dir / c.home;
    c.plant(dir.path());
    const WritableFolders folders(home, c.source,
                                  WritableFolders::applicationFolders(platform::StandardPlaces(home, {})));
    const auto problem = folders.check();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->folder.role, "data folder");
    std::string expected = c.said;
    for (const auto& [mark, path] : {std::pair{"<h>", home}, std::pair{"<d>", dir.path()}}) {
      for (auto at = expected.find(mark); at != std::string::npos; at = expected.find(mark)) {
        expected.replace(at, 3, path.string());
      }
    }
    EXPECT_EQ(folders.sentence(*problem), expected);
  }
}

// The first folder that fails is the one said: here the settings folder.
TEST(WritableFoldersTest, TheFirstFolderThatFailsIsTheOneSaid) {
  TempDir dir;
  const fs::path home = dir / "home";
  writeFile(home / ".config", "");
  const WritableFolders folders(home, HomeSource::environment,
                                WritableFolders::applicationFolders(platform::StandardPlaces(home, {})));
  const auto problem = folders.check();
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->folder.role, "settings folder");
  EXPECT_EQ(problem->failedAt, home / ".config");
  EXPECT_TRUE(fs::is_directory(home / ".local/share/tavrin"));  // the data folder before it was made
}

}  // namespace
}  // namespace tavrin::testing
