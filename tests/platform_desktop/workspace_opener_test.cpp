// The desktop's opener, replaced by a small shell command that writes the
// address it was given and exits as the test says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/desktop/workspace.h"
#include "platform/run_loop.h"
#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

class WorkspaceOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Workspace::shared().reset();
    Workspace::shared().setOpenFailureHandler([this](const std::string& url, const std::string& reason) {
      failedURL_ = url;
      failure_ = reason;
    });
  }
  void TearDown() override { Workspace::shared().reset(); }

  // An opener that writes its last argument to `seen` and exits with `code`.
  void useOpener(int code) {
    Workspace::shared().setOpener(WorkspaceOpener{
        "/bin/sh",
        {"-c", "printf '%s' \"$1\" > \"$0\"; exit " + std::to_string(code), (dir_.path() / "seen").string()},
        {}});
  }
  std::string seen() {
    std::ifstream in(dir_.path() / "seen");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool waitForSeen() {
    return loop_.runUntil([&] { return fs::exists(dir_.path() / "seen") && !seen().empty(); }, 5);
  }

  RunLoop loop_;
  MainRunLoopOverride mainLoop_{loop_};
  testing::TempDir dir_;
  std::string failedURL_;
  std::string failure_;
};

TEST_F(WorkspaceOpenerTest, AFolderWithASpaceReachesTheOpenerPercentEncoded) {
  useOpener(0);
  const fs::path folder = dir_.path() / "Application Support" / "Tavrin ä";
  fs::create_directories(folder);
  const std::string url = Workspace::fileURL(folder);
  EXPECT_EQ(url, "file://" + dir_.path().string() + "/Application%20Support/Tavrin%20%C3%A4");
  ASSERT_TRUE(Workspace::shared().openURL(url));
  ASSERT_TRUE(waitForSeen());
  EXPECT_EQ(seen(), url);
  loop_.runUntil([] { return false; }, 0.2);
  EXPECT_TRUE(failure_.empty()) << failure_;
}

TEST_F(WorkspaceOpenerTest, AnOpenerThatFailsIsReportedWithTheAddress) {
  useOpener(4);
  ASSERT_TRUE(Workspace::shared().openURL("https://example.org/a b"));
  ASSERT_TRUE(loop_.runUntil([&] { return !failure_.empty(); }, 5));
  EXPECT_EQ(failedURL_, "https://example.org/a b");
  EXPECT_NE(failure_.find("exit 4"), std::string::npos) << failure_;
}

TEST_F(WorkspaceOpenerTest, AnOpenerThatCannotStartFailsAtOnce) {
  Workspace::shared().setOpener(WorkspaceOpener{(dir_.path() / "no-such-opener").string(), {}, {}});
  EXPECT_FALSE(Workspace::shared().openURL("mailto:hello@example.org"));
  EXPECT_EQ(failedURL_, "mailto:hello@example.org");
  EXPECT_FALSE(failure_.empty());
}

TEST_F(WorkspaceOpenerTest, RevealingAFileOpensTheFolderThatHoldsIt) {
  useOpener(0);
  const fs::path zip = dir_.path() / "Desktop Items" / "Tavrin support.zip";
  Workspace::shared().activateFileViewerSelecting({zip});
  ASSERT_TRUE(waitForSeen());
  EXPECT_EQ(seen(), "file://" + dir_.path().string() + "/Desktop%20Items");
  EXPECT_EQ(Workspace::shared().revealedFiles(), std::vector<fs::path>{zip});
}

TEST_F(WorkspaceOpenerTest, WithoutAnOpenerAddressesAreOnlyRecorded) {
  EXPECT_TRUE(Workspace::shared().openURL("https://example.org"));
  EXPECT_EQ(Workspace::shared().openedURLs(), std::vector<std::string>{"https://example.org"});
  EXPECT_FALSE(fs::exists(dir_.path() / "seen"));
}

}  // namespace
}  // namespace tavrin::platform
