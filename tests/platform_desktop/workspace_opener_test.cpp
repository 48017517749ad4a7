// The desktop's opener, replaced by a small shell command that writes the
// address it was given and exits as the test says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/desktop/settings_pages.h"
#include "platform/desktop/workspace.h"
#include "platform/run_loop.h"
#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

// Runs each test against the shared workspace with a run loop of its own. Failures land in
// failedURL_ and failure_, and what the opener was given lands in the file `seen`, so a test runs
// the loop until one of them fills.
class WorkspaceOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Workspace::shared().reset();
    // The handler points into this fixture while the workspace is shared between tests, so it is
    // set anew for each test and TearDown resets the workspace before the members go.
    Workspace::shared().setOpenFailureHandler([this](const std::string& url, const std::string& reason) {
      failedURL_ = url;
      failure_ = reason;
    });
  }
  void TearDown() override { Workspace::shared().reset(); }

  // An opener that writes its last argument to `seen` and exits with `code`.
  void useOpener(int code) {
    // After -c and its script, sh takes the next word as $0 and the one after as $1. So the path
    // of `seen` is $0 and the address, added at the end by the workspace, is $1. The '%s' format
    // keeps an address with %20 in it from being read as a format itself.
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
    // The shell creates the file before printf fills it, so existence alone could let a test read
    // an empty address. The wait gives up after 5 seconds.
    return loop_.runUntil([&] { return fs::exists(dir_.path() / "seen") && !seen().empty(); }, 5);
  }

  // Declared before mainLoop_, which refers to it: the override is then taken back before the loop
  // is destroyed.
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
  // The space becomes %20 and the ä, two bytes in UTF-8, becomes %C3%A4; the slashes stay as they
  // are.
  EXPECT_EQ(url, "file://" + dir_.path().string() + "/Application%20Support/Tavrin%20%C3%A4");
  ASSERT_TRUE(Workspace::shared().openURL(url));
  ASSERT_TRUE(waitForSeen());
  EXPECT_EQ(seen(), url);
  // The address is written before the opener exits, so the loop runs 0.2 seconds more to let a
  // late failure report arrive.
  loop_.runUntil([] { return false; }, 0.2);
  EXPECT_TRUE(failure_.empty()) << failure_;
}

TEST_F(WorkspaceOpenerTest, AnOpenerThatFailsIsReportedWithTheAddress) {
  useOpener(4);
  // Starting the opener is enough for true. Its exit status comes later through the run loop, and
  // the address is reported as it was passed, space included.
  ASSERT_TRUE(Workspace::shared().openURL("https://example.org/a b"));
  ASSERT_TRUE(loop_.runUntil([&] { return !failure_.empty(); }, 5));
  EXPECT_EQ(failedURL_, "https://example.org/a b");
  EXPECT_NE(failure_.find("exit 4"), std::string::npos) << failure_;
}

TEST_F(WorkspaceOpenerTest, AnOpenerThatCannotStartFailsAtOnce) {
  // With no process to wait for, the handler has already run when openURL returns false, so this
  // test never runs the loop.
  Workspace::shared().setOpener(WorkspaceOpener{(dir_.path() / "no-such-opener").string(), {}, {}});
  EXPECT_FALSE(Workspace::shared().openURL("mailto:hello@example.org"));
  EXPECT_EQ(failedURL_, "mailto:hello@example.org");
  EXPECT_FALSE(failure_.empty());
}

TEST_F(WorkspaceOpenerTest, RevealingAFileOpensTheFolderThatHoldsIt) {
  useOpener(0);
  // Neither the folder nor the file is created: the address is made from the path alone. The
  // opener gets the folder, while the record keeps the file.
  const fs::path zip = dir_.path() / "Desktop Items" / "Tavrin support.zip";
  Workspace::shared().activateFileViewerSelecting({zip});
  ASSERT_TRUE(waitForSeen());
  EXPECT_EQ(seen(), "file://" + dir_.path().string() + "/Desktop%20Items");
  EXPECT_EQ(Workspace::shared().revealedFiles(), std::vector<fs::path>{zip});
}

TEST_F(WorkspaceOpenerTest, WithoutAnOpenerAddressesAreOnlyRecorded) {
  // The reset in SetUp leaves no opener, and openURL still answers true.
  EXPECT_TRUE(Workspace::shared().openURL("https://example.org"));
  EXPECT_EQ(Workspace::shared().openedURLs(), std::vector<std::string>{"https://example.org"});
  EXPECT_FALSE(fs::exists(dir_.path() / "seen"));
}

// The microphone's settings: a pane address on macOS; on Linux the sound
// mixer where it is installed, started on a real desktop; no page for typing.
TEST_F(WorkspaceOpenerTest, SettingsPagesOpenWhatTheDesktopHas) {
  EXPECT_EQ(SettingsPages::address(SettingsPage::microphone, DesktopWords::macOS),
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
  EXPECT_EQ(SettingsPages::address(SettingsPage::accessibility, DesktopWords::macOS),
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
  EXPECT_EQ(SettingsPages::address(SettingsPage::microphone, DesktopWords::linuxDesktop), std::nullopt);

  const fs::path bin = dir_.path() / "bin";
  fs::create_directories(bin);
  // The first folder does not exist, so the search has to pass over it and go on to bin.
  const std::vector<fs::path> folders{dir_.path() / "empty", bin};
  EXPECT_EQ(SettingsPages::program(SettingsPage::microphone, folders, DesktopWords::linuxDesktop), std::nullopt);
  const fs::path mixer = bin / "pavucontrol";
  // The script finds `seen` from its own place, bin/.., and exits with 3 so that its end can be
  // told from the opener's 0. The unnamed stream closes at the end of the statement, so the script
  // is complete before it is started.
  std::ofstream(mixer) << "#!/bin/sh\nprintf started > \"$(dirname \"$0\")/../seen\"\nexit 3\n";
  // A newly written file is not executable, and the mixer is started directly as a program.
  fs::permissions(mixer, fs::perms::owner_all);
  EXPECT_EQ(SettingsPages::program(SettingsPage::microphone, folders, DesktopWords::linuxDesktop), mixer);
  EXPECT_EQ(SettingsPages::program(SettingsPage::accessibility, folders, DesktopWords::linuxDesktop), std::nullopt);
  EXPECT_EQ(SettingsPages::program(SettingsPage::microphone, folders, DesktopWords::macOS), std::nullopt);

  // Started on a real desktop (an opener is set); a failed end is said with the program.
  useOpener(0);
  ASSERT_TRUE(Workspace::shared().openProgram(mixer));
  ASSERT_TRUE(waitForSeen());
  // The mixer ran itself: had its path gone through the opener, `seen` would hold that path and
  // the exit status would be 0.
  EXPECT_EQ(seen(), "started");
  ASSERT_TRUE(loop_.runUntil([&] { return !failure_.empty(); }, 5));
  EXPECT_EQ(failedURL_, mixer.string());
  EXPECT_NE(failure_.find("exit 3"), std::string::npos) << failure_;
  EXPECT_EQ(Workspace::shared().openedURLs(), std::vector<std::string>{mixer.string()});
}

}  // namespace
}  // namespace tavrin::platform
