/*
 * Checks that a temporary folder takes a nested file while in scope and is gone from disk
 * afterwards.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(TempDir, IsCreatedAndRemoved) {
  std::filesystem::path kept;
  {
    tavrin::testing::TempDir dir;
    kept = dir.path();
    tavrin::testing::writeFile(dir / "a/b.txt", "x");
    EXPECT_EQ(tavrin::testing::readFile(dir / "a/b.txt"), "x");
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}
