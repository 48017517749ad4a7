/*
 * Captures three configuration documents and later puts them back as they were. For each one the
 * capture notes whether it was present, absent or unreadable, and restore acts on that state: it
 * writes the old bytes back, deletes a file that was not there before, or leaves the path alone.
 * One failed entry does not stop the others; restore returns how many failed. The entries keep a
 * fixed order, edition.json, engine.json and then the path passed as second argument, and the
 * tests index them by it.
 */
#include "models/config_snapshot.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "models_fixture.h"
#include "file_mode.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::ModelsFixture;
using testing::readFile;
using testing::writeFile;

TEST(ConfigSnapshotTest, RestorePutsBackBytesAndRemovesWhatWasMissing) {
  ModelsFixture f;
  const fs::path data = f.setupData();
  writeFile(data / "engine.json", "{\"backend\":\"flex\"}\n");
  // The length is given because the text starts with a NUL, which would otherwise end it at once:
  // 1 + 6 + 1 = 8 bytes. The NUL and the 0xff check that bytes are kept, not text.
  writeFile(data / "mac-app.json", std::string("\0binary\xff", 8));
  ::chmod((data / "engine.json").c_str(), 0644);
  auto snapshot = ConfigSnapshot::capture(data, data / "mac-app.json", f.log.get());
  ASSERT_EQ(snapshot.entries().size(), 3u);
  EXPECT_EQ(snapshot.entries()[0].state, ConfigSnapshot::State::absent);

  // One change of each kind: a file created, one overwritten and one deleted since the capture.
  writeFile(data / "edition.json", "{\"edition\":\"lite\"}");
  writeFile(data / "engine.json", "changed");
  fs::remove(data / "mac-app.json");
  EXPECT_EQ(snapshot.restore(*f.log), 0);
  EXPECT_TRUE(snapshot.empty());
  EXPECT_FALSE(fs::exists(data / "edition.json"));
  EXPECT_EQ(readFile(data / "engine.json"), "{\"backend\":\"flex\"}\n");
  EXPECT_EQ(readFile(data / "mac-app.json"), std::string("\0binary\xff", 8));
  // The file had 0644 before the capture, so restore brings back the contents but sets the mode to
  // 0600.
  EXPECT_EQ(modeOf(data / "engine.json"), 0600u);
  EXPECT_EQ(modeOf(data / "mac-app.json"), 0600u);
  EXPECT_EQ(snapshot.restore(*f.log), 0) << "an empty snapshot does nothing";
}

TEST(ConfigSnapshotTest, AFileThatCannotBeReadIsLeftAloneNotDeleted) {
  ModelsFixture f;
  const fs::path data = f.setupData();
  // Unreadable as the snapshot reads: a link (never followed) and a folder.
  writeFile(f.home / "elsewhere.json", "kept");
  fs::create_directories(data);
  fs::create_symlink(f.home / "elsewhere.json", data / "edition.json");
  fs::create_directories(data / "engine.json");
  auto snapshot = ConfigSnapshot::capture(data, data / "mac-app.json", f.log.get());
  // Unreadable must stay distinct from absent. An absent entry is deleted on restore, which here
  // would take away the link or the folder.
  EXPECT_EQ(snapshot.entries()[0].state, ConfigSnapshot::State::unreadable);
  EXPECT_EQ(snapshot.entries()[1].state, ConfigSnapshot::State::unreadable);
  EXPECT_EQ(snapshot.entries()[2].state, ConfigSnapshot::State::absent);
  snapshot.restore(*f.log);
  EXPECT_TRUE(fs::is_symlink(data / "edition.json"));
  EXPECT_TRUE(fs::is_directory(data / "engine.json"));
  EXPECT_EQ(readFile(f.home / "elsewhere.json"), "kept");
  // The log names such a file twice, once at the capture and again when restore skips it.
  const std::string log = f.logText();
  EXPECT_NE(log.find("snapshot-unreadable file=edition.json"), std::string::npos) << log;
  EXPECT_NE(log.find("snapshot-restore-skipped file=engine.json"), std::string::npos) << log;
}

TEST(ConfigSnapshotTest, EachFailedRestoreIsLoggedAndTheOthersStillRun) {
  ModelsFixture f;
  const fs::path data = f.setupData();
  writeFile(data / "edition.json", "old edition");
  writeFile(data / "engine.json", "old engine");
  auto snapshot = ConfigSnapshot::capture(data, data / "mac-app.json", f.log.get());
  // A non-empty folder where a document was cannot be replaced (even by root).
  fs::remove(data / "edition.json");
  // Makes edition.json a folder with something in it. It is the first entry, so engine.json being
  // restored afterwards shows that the loop went on.
  writeFile(data / "edition.json/inside", "x");
  writeFile(data / "engine.json", "new engine");
  EXPECT_EQ(snapshot.restore(*f.log), 1);
  EXPECT_EQ(readFile(data / "engine.json"), "old engine");
  EXPECT_NE(f.logText().find("snapshot-restore-failed file=edition.json"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
