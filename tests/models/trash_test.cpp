/*
 * Checks moving items into a trash folder that keeps the item under files and a matching record
 * under info. The direct move returns its result at once, while the asynchronous one delivers it
 * through the main run loop. Everything happens inside a temporary folder, so the user's own trash
 * is not touched.
 */
#include "platform/desktop/trash.h"

#include <gtest/gtest.h>

#include "platform/run_loop.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(TrashTest, ItemsGoToFilesWithAnInfoRecordAndNamesNeverClash) {
  TempDir dir;
  platform::Trash trash(dir / "Trash");
  writeFile(dir / "a/sample one/audio.caf", "x");
  writeFile(dir / "b/sample one/audio.caf", "y");
  const auto first = trash.move(dir / "a/sample one");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, dir / "Trash/files/sample one");
  EXPECT_FALSE(fs::exists(dir / "a/sample one"));
  const std::string info = readFile(dir / "Trash/info/sample one.trashinfo");
  // The path is percent-encoded, so the space becomes %20. Searching from position 0 makes this a
  // prefix test, which leaves the changing date out.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + (dir / "a/sample%20one").string() + "\nDeletionDate=", 0), 0u) << info;
  const auto second = trash.move(dir / "b/sample one");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(readFile(*second / "audio.caf"), "y");
  // Both folders are called "sample one", so the second gets a number and the first is not
  // overwritten.
  EXPECT_EQ(second->filename(), "sample one 2");
  EXPECT_FALSE(trash.move(dir / "missing").ok());
  EXPECT_FALSE(trash.move("relative").ok());
  EXPECT_EQ(platform::Trash::defaultRoot("/home/u", ""), fs::path("/home/u/.local/share/Trash"));
  EXPECT_EQ(platform::Trash::defaultRoot("/home/u", "/data"), fs::path("/data/Trash"));
}

TEST(TrashTest, AsynchronousMovesCompleteOnTheMainLoop) {
  platform::RunLoop loop;
  // Makes the local loop the main one, so the completion arrives where runUntil is waiting for it.
  platform::MainRunLoopOverride override(loop);
  TempDir dir;
  writeFile(dir / "item/file", "x");
  std::optional<bool> moved;
  platform::Trash(dir / "Trash").moveAsync(dir / "item", [&](const platform::Result<fs::path>& result) {
    EXPECT_TRUE(loop.isCurrent());
    moved = result.ok();
  });
  loop.runUntil([&] { return moved.has_value(); }, 10);
  // Comparing the optional tells a callback that never came from a move that failed.
  EXPECT_EQ(moved, std::optional<bool>(true));
}

}  // namespace
}  // namespace tavrin
