/*
 * Checks the process-wide desktop services: workspace, microphone and accessibility permissions,
 * login item, startup configuration and system log. Each test drives a shared object through its
 * setters and then reads the state back, and the fixture resets the four services it covers around
 * each test. The configuration tests feed JSON in and look for the result in those same objects.
 * The login item tests work on real autostart files in temporary folders, because there the file
 * holds the state and the object only reads and writes it.
 */
#include <gtest/gtest.h>

#include "platform/desktop/desktop_configuration.h"
#include "platform/desktop/login_item.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/system_log.h"
#include "platform/desktop/workspace.h"
#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

class DesktopServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override { resetAll(); }
  // Runs both before and after a test, so a test neither inherits state from an earlier one nor
  // leaves any behind. The system log is not covered; its test clears the log itself.
  static void resetAll() {
    Workspace::shared().reset();
    MicrophonePermission::shared().reset();
    AccessibilityTrust::shared().reset();
    LoginItem::mainApp().reset();
  }
};

TEST_F(DesktopServicesTest, WorkspaceListsLiveApplicationsByBundle) {
  auto& ws = Workspace::shared();
  ws.addRunningApplication({10, "com.example.a", "A"});
  ws.addRunningApplication({11, "com.example.b", "B"});
  ws.addRunningApplication({12, "com.example.a", "A2"});
  // Process 12 is made frontmost and then terminated, so it must vanish from two places: the
  // running list and the front. Process 10 has the same bundle identifier and must stay, which
  // shows that termination goes by pid.
  ws.setFrontmostApplication(RunningApplication{12, "com.example.a", "A2"});
  ws.terminateApplication(12);
  const auto apps = ws.runningApplications("com.example.a");
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].pid, 10);
  EXPECT_FALSE(ws.frontmostApplication().has_value());
}

TEST_F(DesktopServicesTest, WorkspaceNotificationsReachOnlyTheirObservers) {
  auto& ws = Workspace::shared();
  int sleeps = 0, wakes = 0;
  const auto token = ws.addObserver(WorkspaceNotification::willSleep, [&] { ++sleeps; });
  ws.addObserver(WorkspaceNotification::didWake, [&] { ++wakes; });
  ws.post(WorkspaceNotification::willSleep);
  // The first post raises sleeps to 1. After the token is removed, the second post must not reach
  // the callback, so the count stays there.
  ws.removeObserver(token);
  ws.post(WorkspaceNotification::willSleep);
  EXPECT_EQ(sleeps, 1);
  EXPECT_EQ(wakes, 0);
  EXPECT_TRUE(ws.openURL("x-apple.systempreferences:test"));
  ws.activateFileViewerSelecting({"/tmp/a.wav"});
  EXPECT_EQ(ws.openedURLs(), std::vector<std::string>{"x-apple.systempreferences:test"});
  EXPECT_EQ(ws.revealedFiles().size(), 1u);
}

TEST_F(DesktopServicesTest, MicrophoneRequestWaitsThenDecides) {
  auto& mic = MicrophonePermission::shared();
  // Only an undecided status makes a request wait. The callback is held until
  // answerPendingRequests, which also turns the answer into the lasting status, here denied.
  mic.setStatus(MicrophoneAuthorization::notDetermined);
  std::vector<bool> answers;
  mic.requestAccess([&](bool granted) { answers.push_back(granted); });
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(mic.pendingCount(), 1u);
  mic.answerPendingRequests(false);
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_EQ(mic.status(), MicrophoneAuthorization::denied);
  // Decided: answered at once with the decided state.
  mic.requestAccess([&](bool granted) { answers.push_back(granted); });
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
  // Counts both requests, the one that waited and the one answered at once.
  EXPECT_EQ(mic.requestCount(), 2);
}

TEST_F(DesktopServicesTest, AccessibilityPromptsOnlyWhenUntrusted) {
  auto& trust = AccessibilityTrust::shared();
  EXPECT_TRUE(trust.isProcessTrustedWithPrompt(true));
  trust.setTrusted(false);
  EXPECT_FALSE(trust.isProcessTrustedWithPrompt(true));
  EXPECT_FALSE(trust.isProcessTrustedWithPrompt(false));
  // Of the three calls, only the second is both untrusted and allowed to prompt. The first finds
  // the process trusted, and the third passes false.
  EXPECT_EQ(trust.promptCount(), 1);
}

TEST_F(DesktopServicesTest, LoginItemFailureLeavesStatus) {
  auto& item = LoginItem::mainApp();
  item.setFailure("Operation not permitted");
  EXPECT_THROW(item.registerItem(), std::runtime_error);
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  // The injected failure stays in force until it is cleared; only then can the same call enable
  // the item.
  item.setFailure(std::nullopt);
  item.registerItem();
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST_F(DesktopServicesTest, ConfigurationSetsStatesAndReportsBadKeys) {
  const auto problems = applyDesktopConfiguration(R"({
    "microphone": "denied", "accessibilityTrusted": false,
    "frontApplication": {"pid": 42, "bundleIdentifier": "com.apple.TextEdit", "name": "TextEdit"},
    "runningApplications": [{"pid": 7, "bundleIdentifier": "com.example.x"}, {"pid": "x"}],
    "microphoneAnswer": "yes"})");
  // The two problems are the pid that is a string and the microphoneAnswer that is not accepted. A
  // bad value is reported without stopping the rest, so the valid keys around it still take
  // effect.
  EXPECT_EQ(problems.size(), 2u);
  EXPECT_EQ(MicrophonePermission::shared().status(), MicrophoneAuthorization::denied);
  EXPECT_FALSE(AccessibilityTrust::shared().isProcessTrusted());
  ASSERT_TRUE(Workspace::shared().frontmostApplication().has_value());
  EXPECT_EQ(Workspace::shared().frontmostApplication()->pid, 42);
  // The front application, pid 42, counts as running too, next to pid 7. The entry with the bad
  // pid is not added.
  EXPECT_EQ(Workspace::shared().runningApplications().size(), 2u);
}

TEST_F(DesktopServicesTest, UnreadableOrMalformedConfigurationChangesNothing) {
  testing::TempDir dir;
  testing::writeFile(dir / "bad.json", "[1,2");
  auto problems = applyDesktopConfigurationFromEnvironment({{kDesktopConfigurationVariable, (dir / "bad.json").string()}});
  EXPECT_EQ(problems.size(), 1u);
  problems = applyDesktopConfigurationFromEnvironment({{kDesktopConfigurationVariable, (dir / "none.json").string()}});
  EXPECT_EQ(problems.size(), 1u);
  // With the variable unset there is nothing to read, and that is no problem, unlike a named file
  // that is missing.
  EXPECT_TRUE(applyDesktopConfigurationFromEnvironment({}).empty());
  // Authorized is the state the fixture's reset leaves, so neither failed attempt has touched it.
  EXPECT_EQ(MicrophonePermission::shared().status(), MicrophoneAuthorization::authorized);
}

TEST_F(DesktopServicesTest, SystemLogKeepsRecentNotes) {
  auto& log = SystemLog::shared();
  log.setEchoToStandardError(false);
  log.clear();
  // Writes three notes more than the log keeps. Notes 0, 1 and 2 are pushed out, so the oldest one
  // left is "note 3".
  for (std::size_t i = 0; i < SystemLog::keptNotes + 3; ++i) log.write("note " + std::to_string(i));
  const auto notes = log.notes();
  ASSERT_EQ(notes.size(), SystemLog::keptNotes);
  EXPECT_EQ(notes.front(), "note 3");
  log.setEchoToStandardError(true);
}

// Open at login on a desktop: the autostart file is the state, so it survives a restart.
TEST_F(DesktopServicesTest, OpenAtLoginRoundTripsThroughTheAutostartFile) {
  testing::TempDir dir;
  // The path contains a space, so the command carries its own double quotes. They must reach the
  // Exec line unchanged.
  const AutostartEntry entry{dir.path() / "autostart" / "tavrin.desktop", "Tavrin", "\"/opt/my apps/tavrin\""};
  auto& item = LoginItem::mainApp();
  item.setAutostartEntry(entry);
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  item.registerItem();
  const std::string text = testing::readFile(entry.file);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos) << text;
  // The newlines around the text tie the match to one whole line, so a longer command or a
  // different key would not pass.
  EXPECT_NE(text.find("\nExec=\"/opt/my apps/tavrin\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;

  // A restart: a fresh item reads the file.
  item.reset();
  // The reset makes the item forget which entry it belongs to but leaves the file alone. Once the
  // entry is set again, the status comes back as enabled from the file.
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  item.setAutostartEntry(entry);
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);

  // Switched off by the desktop's own settings.
  testing::writeFile(entry.file, text + "Hidden=true\n");
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  // Registering again has to undo the Hidden line, not merely find that a file exists.
  // Unregistering then deletes the file.
  item.registerItem();
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
  item.unregisterItem();
  EXPECT_FALSE(std::filesystem::exists(entry.file));
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
}

// An entry that is on follows the program that runs, keeping the person's
// other lines; one that is off, or none, is left as it is.
TEST_F(DesktopServicesTest, AnEntryThatIsOnFollowsTheRunningProgram) {
  const std::string running = "\"/opt/my apps/tavrin\"";
  struct Case {
    const char* name;
    std::optional<std::string> before;  // the file, none: no entry
    std::optional<std::string> after;   // none: unchanged
  };
  // Only the Exec line of the main group is replaced; the delay line and the quit action's own
  // command stay. An entry without a command is written anew in full, which is where the Type and
  // Terminal lines come from.
  const Case cases[] = {
      {"a removed build", "[Desktop Entry]\nName=Tavrin\nExec=/home/me/tavrin/build/tavrin\nX-GNOME-Autostart-Delay=5\n",
       "[Desktop Entry]\nName=Tavrin\nExec=" + running + "\nX-GNOME-Autostart-Delay=5\n"},
      {"only the main group's command",
       "[Desktop Entry]\nExec=/usr/bin/tavrin\n[Desktop Action quit]\nExec=/usr/bin/tavrin --quit\n",
       "[Desktop Entry]\nExec=" + running + "\n[Desktop Action quit]\nExec=/usr/bin/tavrin --quit\n"},
      {"no command at all", "[Desktop Entry]\nName=Tavrin\n",
       "[Desktop Entry]\nType=Application\nName=Tavrin\nExec=" + running +
           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n"},
      {"already this program", "[Desktop Entry]\nExec=" + running + "\n", std::nullopt},
      {"switched off", "[Desktop Entry]\nExec=/usr/bin/tavrin\nHidden=true\n", std::nullopt},
      {"no entry", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps an earlier file from showing up in the "no entry" case.
    testing::TempDir dir;
    const AutostartEntry entry{dir.path() / "autostart" / "tavrin.desktop", "Tavrin", running};
    if (c.before) testing::writeFile(entry.file, *c.before);
    auto& item = LoginItem::mainApp();
    item.reset();
    item.setAutostartEntry(entry);
    const auto followed = item.followProgram();
    ASSERT_TRUE(followed.ok()) << followed.error().message;
    // The result says whether the file was rewritten, so it is true exactly for the cases that
    // expect new text. Leaving the entry alone is a success with false, not an error.
    EXPECT_EQ(*followed, c.after.has_value());
    if (c.before) {
      EXPECT_EQ(testing::readFile(entry.file), c.after.value_or(*c.before));
    } else {
      EXPECT_FALSE(std::filesystem::exists(entry.file));
    }
    // No partial file may remain beside the entry, whether or not it was rewritten.
    EXPECT_FALSE(std::filesystem::exists(entry.file.string() + ".partial"));
  }
}

// An entry that can't be rewritten is a returned error, and the entry stays.
TEST_F(DesktopServicesTest, AnEntryThatCannotBeRewrittenSaysWhy) {
  testing::TempDir dir;
  const AutostartEntry entry{dir.path() / "autostart" / "tavrin.desktop", "Tavrin", "/opt/tavrin/tavrin"};
  testing::writeFile(entry.file, "[Desktop Entry]\nExec=/gone/tavrin\n");
  // A folder where the partial file goes: writing it fails, as on a full or read-only disk.
  std::filesystem::create_directories(entry.file.string() + ".partial/x");
  auto& item = LoginItem::mainApp();
  item.setAutostartEntry(entry);
  const auto followed = item.followProgram();
  ASSERT_FALSE(followed.ok());
  // The message names the partial path, so the failure came while writing beside the entry, before
  // the entry itself was replaced.
  EXPECT_NE(followed.error().message.find(".partial"), std::string::npos) << followed.error().message;
  EXPECT_EQ(testing::readFile(entry.file), "[Desktop Entry]\nExec=/gone/tavrin\n");
}

}  // namespace
}  // namespace tavrin::platform
