// The late command-line rows in their order: a command line naming two modes
// runs only the first row that matches.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/dispatch.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The protected archive comes before every snapshot row: with a source that
// cannot be archived it fails, and the snapshot it was listed with renders nothing.
TEST(DispatchOrderTest, TheProtectedArchiveRunsBeforeASnapshotNamedFirst) {
  testing::TempDir home;
  const fs::path pictures = home / "pictures";
  fs::create_directories(pictures);
  const cli::Arguments arguments = {"tavrin",
                                    "--support-prompt-snapshot",
                                    pictures.string(),
                                    "--archive-protected-audio",
                                    (home / "missing.wav").string(),
                                    (home / "root").string(),
                                    "11111111-1111-4111-8111-111111111111"};
  EXPECT_EQ(cli::dispatch(arguments, cli::lateRows()), 1);
  EXPECT_TRUE(fs::is_empty(pictures)) << "no snapshot was rendered";
}

}  // namespace
}  // namespace tavrin
