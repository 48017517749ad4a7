/*
 * Checks how a damaged file is renamed out of the way so that its contents survive. The new name
 * adds a marker and a UTC time stamp to the old one, and the call returns the new path, or nothing
 * when there was no file. Passing the time in makes the names predictable.
 */
#include "text/unreadable_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/temp_dir.h"
#include "text_test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::CapturedLog;
using tavrin::testing::readFile;
using tavrin::testing::TempDir;
using tavrin::testing::writeFile;

const platform::WallTime kAt{std::chrono::seconds(1'800'000'000)};  // 2027-01-15 08:00:00 UTC

TEST(UnreadableFileTest, MovesAsideUnderAFreeTimeStampedName) {
  TempDir folder;
  CapturedLog captured;
  const fs::path file = folder / "corrections.json";
  EXPECT_FALSE(moveUnreadableAside(file, "corrections", captured.log(), kAt));  // nothing there

  writeFile(file, "first");
  const auto first = moveUnreadableAside(file, "corrections", captured.log(), kAt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), "corrections.json.unreadable-20270115T080000Z");
  EXPECT_FALSE(fs::exists(file));

  writeFile(file, "second");
  // The same time is passed again, so the stamped name is already taken and the second file gets
  // the suffix -2. Without it, the rename would replace the first kept file.
  const auto second = moveUnreadableAside(file, "corrections", captured.log(), kAt);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "corrections.json.unreadable-20270115T080000Z-2");
  EXPECT_EQ(readFile(*first), "first");
  EXPECT_EQ(readFile(*second), "second");
  EXPECT_NE(captured.text().find("corrections unreadable-kept file=corrections.json "
                                 "kept_as=corrections.json.unreadable-20270115T080000Z-2"),
            std::string::npos);
}

TEST(UnreadableFileTest, MovesALinkItselfNotItsTarget) {
  TempDir folder;
  CapturedLog captured;
  writeFile(folder / "target.json", "kept");
  fs::create_symlink(folder / "target.json", folder / "history.json");
  const auto aside = moveUnreadableAside(folder / "history.json", "history", captured.log(), kAt);
  ASSERT_TRUE(aside);
  // Following the link would have moved the real file away from its place; here the link itself
  // gets the new name and target.json stays where it was.
  EXPECT_TRUE(fs::is_symlink(*aside));
  EXPECT_EQ(readFile(folder / "target.json"), "kept");
}

}  // namespace
}  // namespace tavrin
