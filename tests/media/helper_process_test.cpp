// The parent side of the native helper through a real child: the stand-in
// program hangs, floods or answers badly, and the call must stay bounded,
// claim nothing and leave no folder behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "media/process_native_helper_runner.h"
#include "media_test_support.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path standIn() {
  return std::filesystem::path(std::getenv("TAVRIN_BUILD_DIR")) / "tavrin-media-helper-stand-in";
}

// is_empty throws when the folder does not exist, so a true result also shows that the root itself
// was left in place.
bool isEmptyFolder(const std::filesystem::path& folder) {
  return std::filesystem::is_empty(folder);
}

// Each call of adapter() replaces the runner, and the adapter holds only a plain pointer to it. An
// adapter from an earlier call must therefore not be used after the next one.
class HelperProcessTest : public ::testing::Test {
 protected:
  // A Music adapter whose helper child is the stand-in in the given mode.
  std::shared_ptr<MacMediaAdapter> adapter(const std::string& mode, std::map<std::string, std::string> extra = {}) {
    ProcessNativeHelperOptions options;
    options.executable = [] { return std::optional(standIn()); };
    options.temporaryRoot = temp.path();
    options.environment = std::move(extra);
    // The mode is set after the extra variables are moved in, so it wins over an entry of the same
    // name.
    options.environment["TAVRIN_STAND_IN_HELPER"] = mode;
    runner = std::make_unique<ProcessNativeHelperRunner>(std::move(options));
    executor.setApplication("com.apple.Music", {});
    MediaAdapterServices services;
    services.executor = &executor;
    services.helper = runner.get();
    return std::make_shared<MacMediaAdapter>("Music", "com.apple.Music", MediaAdapterKind::player, std::move(services));
  }

  // Tests check that this root is empty after a call, so any file of their own belongs in the
  // other folder.
  tavrin::testing::TempDir temp;
  tavrin::testing::TempDir side;  // outside the call folders' root
  ScriptedScriptExecutor executor;
  std::unique_ptr<ProcessNativeHelperRunner> runner;
};

TEST_F(HelperProcessTest, PassesTheValidatedCommandLineAndReadsTheState) {
  auto music = adapter("args");
  std::optional<AppleEventDescriptor> state = music->executeNative("resume", "track-1", 10);
  ASSERT_TRUE(state);
  ASSERT_EQ(state->numberOfItems(), 3u);
  EXPECT_EQ(state->item(1).booleanValue(), false);
  EXPECT_EQ(state->item(2).stringValue(), "--native-media-helper com.apple.Music resume dHJhY2stMQ== 10");
  EXPECT_EQ(state->item(3).doubleValue(), 12.5);
  EXPECT_EQ(music->error(), "");
  EXPECT_TRUE(isEmptyFolder(temp.path()));
}

TEST_F(HelperProcessTest, EachCallHasAPrivateFolderRemovedAfterwards) {
  auto music = adapter("perms");
  ASSERT_TRUE(music->executeNative("snapshot", "", 0));
  const std::string details = music->lastErrorDetails();
  const std::string prefix = "folder=" + (temp.path() / "vemo-native-media-").string();
  EXPECT_EQ(details.rfind(prefix, 0), 0u) << details;
  EXPECT_NE(details.find(" dir=0700 result=0600 stderr=0600"), std::string::npos) << details;
  // "folder=" is 7 characters long, so the path starts at index 7 and runs to the first space.
  // This needs a temporary path without spaces.
  const std::string folder = details.substr(7, details.find(' ') - 7);
  EXPECT_EQ(folder.size(), prefix.size() - 7 + 36);  // a UUID follows the prefix
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(isEmptyFolder(temp.path()));
}

TEST_F(HelperProcessTest, AHangingChildIsTerminatedAndClaimsNothing) {
  auto music = adapter("hang");
  const auto start = Clock::now();
  EXPECT_FALSE(music->executeNative("pause", "", 0));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(music->error(), "Native media helper timed out; no resume ownership assumed");
  // The child would sleep for 30 s, so an end between 1.5 and 2.65 s shows that the parent stopped
  // it.
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 1.65 + 1.0);  // bounded; slack for a loaded machine
  EXPECT_TRUE(isEmptyFolder(temp.path()));
}

TEST_F(HelperProcessTest, AChildIgnoringTerminateIsKilled) {
  const auto pidFile = side / "pid";
  auto music = adapter("stubborn", {{"TAVRIN_STAND_IN_PIDFILE", pidFile.string()}});
  const auto start = Clock::now();
  // The failure goes through pause() here, which reports it in lastDecision(), whereas the direct
  // call in the test above reads error().
  EXPECT_FALSE(music->pause());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(music->lastDecision(), "Native media helper timed out; no resume ownership assumed");
  // This child outlives the terminate request, so the call may not end before the further 0.15 s
  // of grace has passed.
  EXPECT_GE(seconds, 1.65);
  EXPECT_LT(seconds, 1.8 + 1.0);
  EXPECT_TRUE(isEmptyFolder(temp.path()));
  int pid = 0;
  std::ifstream(pidFile) >> pid;
  // A pid of 0 would make kill() address the test's own process group, so the probe below needs a
  // real id.
  ASSERT_GT(pid, 0);
  // Gone and reaped (a moment's grace for a loaded machine).
  bool gone = false;
  for (int i = 0; i < 20 && !gone; ++i) {
    // Signal 0 delivers nothing and only asks whether the process exists. An exited child that
    // nobody has waited for still exists, so ESRCH proves that it was reaped too.
    gone = ::kill(pid, 0) == -1 && errno == ESRCH;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone);
}

TEST_F(HelperProcessTest, BadRepliesAreInvalidStateWithTheErrorOutput) {
  struct Case {
    const char* mode;
    std::string error;
  };
  const Case cases[] = {
      {"flood", "Native media helper returned invalid state: flooded"},
      {"malformed", "Native media helper returned invalid state: broken reply"},
      {"array", "Native media helper returned invalid state: not an object"},
  };
  for (const auto& c : cases) {
    auto music = adapter(c.mode);
    EXPECT_FALSE(music->executeNative("snapshot", "", 0)) << c.mode;
    EXPECT_EQ(music->error(), c.error);
    EXPECT_FALSE(music->pause()) << c.mode;
    EXPECT_TRUE(isEmptyFolder(temp.path()));
  }
}

TEST_F(HelperProcessTest, TheReplyIsReadNoFurtherThanOneBytePastTheLimit) {
  // Called only to install the runner in the fixture; the adapter it returns is not needed.
  adapter("flood");
  NativeHelperOutcome outcome = runner->run({"com.apple.Music", "snapshot", "", "0"});
  ASSERT_EQ(outcome.kind, NativeHelperOutcome::Kind::finished);
  // One byte beyond the limit is enough to tell a reply that is too long from one that just fits,
  // without holding all 70 KB.
  EXPECT_EQ(outcome.result.size(), NativeHelperOutcome::kMaxReplyBytes + 1);
}

TEST_F(HelperProcessTest, ExitStatusesAndErrorTexts) {
  struct Case {
    const char* mode;
    bool hasResult;
    std::string error;
    std::optional<int> code;
  };
  // An error text in the reply wins over the exit status: the unknown mode exits with 4 but shows
  // its own message. With an empty text the status is named instead, as for exit 3. A code is set
  // only when the reply carries one.
  const Case cases[] = {
      {"exit:0", true, "", std::nullopt},  // no state: a null result
      {"exit:3", false, "Native media helper failed (3)", std::nullopt},
      {"failed", false, "Media control unavailable (-1712): AppleEvent timed out.", -1712},
      {"unknown", false, "unknown stand-in mode", std::nullopt},
  };
  for (const auto& c : cases) {
    auto music = adapter(c.mode);
    std::optional<AppleEventDescriptor> result = music->executeNative("snapshot", "", 0);
    EXPECT_EQ(result.has_value(), c.hasResult) << c.mode;
    // A reply without a state is a success holding a null descriptor, which differs from the empty
    // optional of a failed call.
    if (result) {
      EXPECT_EQ(result->kind(), AppleEventDescriptor::Kind::null);
    }
    EXPECT_EQ(music->error(), c.error) << c.mode;
    EXPECT_EQ(music->lastErrorCode(), c.code) << c.mode;
  }
}

// Three steps can fail before any child runs: finding the program, starting it and making the call
// folder. Each must end as an error with the same prefix.
TEST_F(HelperProcessTest, NoOwnExecutableOrAFailedStartIsAnError) {
  executor.setApplication("com.apple.Music", {});
  ProcessNativeHelperOptions options;
  options.executable = [] { return std::optional<std::filesystem::path>(); };
  options.temporaryRoot = temp.path();
  ProcessNativeHelperRunner missing(std::move(options));
  MediaAdapterServices services;
  services.executor = &executor;
  services.helper = &missing;
  MacMediaAdapter music("Music", "com.apple.Music", MediaAdapterKind::player, services);
  EXPECT_FALSE(music.executeNative("snapshot", "", 0));
  EXPECT_EQ(music.error(), "Native media helper: the application's own executable cannot be found");

  ProcessNativeHelperOptions absent;
  absent.executable = [this] { return std::optional(side.path() / "no-such-program"); };
  absent.temporaryRoot = temp.path();
  ProcessNativeHelperRunner failing(std::move(absent));
  services.helper = &failing;
  MacMediaAdapter again("Music", "com.apple.Music", MediaAdapterKind::player, services);
  EXPECT_FALSE(again.executeNative("snapshot", "", 0));
  // The rest of the message comes from the system, so only the prefix and the presence of some
  // text after it are checked.
  EXPECT_EQ(again.error().rfind("Native media helper: ", 0), 0u);
  EXPECT_GT(again.error().size(), std::string("Native media helper: ").size());
  // The call folder is also removed when the child could not be started.
  EXPECT_TRUE(isEmptyFolder(temp.path()));

  ProcessNativeHelperOptions unusable;
  unusable.executable = [] { return std::optional(standIn()); };
  // The runner does not create a missing root, so making the call folder fails with the system's
  // text for that.
  unusable.temporaryRoot = side.path() / "missing-root";
  ProcessNativeHelperRunner noFolder(std::move(unusable));
  services.helper = &noFolder;
  MacMediaAdapter third("Music", "com.apple.Music", MediaAdapterKind::player, services);
  EXPECT_FALSE(third.executeNative("snapshot", "", 0));
  EXPECT_EQ(third.error(), "Native media helper: No such file or directory");
}

TEST_F(HelperProcessTest, OwnExecutableIsThisProcess) {
  std::optional<std::filesystem::path> own = ProcessNativeHelperRunner::ownExecutable();
  ASSERT_TRUE(own);
  // This ties the test to the name of its own program; renaming the test binary means changing it
  // here as well.
  EXPECT_EQ(own->filename(), "media_tests");
}

}  // namespace
}  // namespace tavrin
