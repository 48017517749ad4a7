/*
 * Checks how a launch takes its instance lock, walks through its start-up steps and reports what
 * it had to refuse. The lock tests call acquireInstanceLock directly in a temporary folder. The
 * others build a controller with make(), usually run applicationDidFinishLaunching, and then read
 * the recorded step names, the status line and the log. Shared platform objects such as the
 * workspace, the login item and the exit handler must be put in the wanted state before the launch
 * reads them. Controllers on the same home compete for one lock, and the log keeps growing within
 * a test, so loops clear controllers_ between cases and count log lines cumulatively.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <sys/types.h>

#include <functional>
#include <sstream>

#include "controller/instance_lock.h"
#include "controller/status_presenter.h"
#include "controller_fixture.h"
#include "platform/system_info.h"

namespace tavrin::testing {
namespace {

using Outcome = InstanceLockAttempt::Outcome;

// Neither "a" nor "b" exists at first, so one call has to make the whole chain. The caller owns
// the descriptor of an acquired lock and must close it.
TEST(InstanceLockTest, CreatesMissingFoldersPrivatelyAndHoldsTheLock) {
  TempDir dir;
  const auto folder = dir / "a" / "b";
  const auto first = acquireInstanceLock(folder);
  ASSERT_EQ(first.outcome, Outcome::acquired);
  // The struct keyword is needed because the function stat hides the type of the same name.
  struct stat info = {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions: 0700 for the folder
  // and 0600 for the lock file, so owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / kInstanceLockFileName).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // This attempt comes from the same process while the first descriptor is still open, so the lock
  // must conflict between two opens of the file and not only between processes. A refusal hands
  // out -1, which leaves nothing to close.
  const auto second = acquireInstanceLock(folder);
  EXPECT_EQ(second.outcome, Outcome::lockHeld);
  EXPECT_EQ(second.descriptor, -1);

  ::close(first.descriptor);  // the lock dies with its descriptor
  // Nothing here deletes the lock file, so a file left on disk must not count as a held lock; only
  // an open descriptor does.
  const auto third = acquireInstanceLock(folder);
  EXPECT_EQ(third.outcome, Outcome::acquired);
  ::close(third.descriptor);
}

// The link points to a file that exists and could be opened, so the refusal can only come from the
// link itself. ELOOP is the error open gives when it is told not to follow a link in the last path
// component.
TEST(InstanceLockTest, RefusesALinkedLockFileAndAFileInPlaceOfTheFolder) {
  TempDir dir;
  writeFile(dir / "elsewhere", "");
  std::filesystem::create_directories(dir / "lock");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "lock" / kInstanceLockFileName);
  const auto linked = acquireInstanceLock(dir / "lock");
  EXPECT_EQ(linked.outcome, Outcome::openFailed);
  EXPECT_EQ(linked.error, ELOOP);

  // A regular file stands where the folder should be, so the attempt fails at the folder, before
  // there is a lock file to open.
  writeFile(dir / "plain", "");
  EXPECT_EQ(acquireInstanceLock(dir / "plain").outcome, Outcome::directoryUnavailable);
}

// Follows one lock through two launches, a terminate and a destruction. The exit handler takes the
// place of ending the process, so the refused launch returns and can be inspected; -1 means that
// no exit was asked for, while a duplicate exits with 0.
TEST_F(ControllerTest, SecondControllerOnTheSameHomeIsRefusedAndExits) {
  int exitStatus = -1;
  platform::AppLifecycle::shared().setExitHandler([&](int status) { exitStatus = status; });
  Dictation& first = make();
  first.applicationDidFinishLaunching();
  EXPECT_GE(first.launch.singletonLock, 0);
  EXPECT_EQ(exitStatus, -1);

  Dictation& second = make();
  second.applicationDidFinishLaunching();
  EXPECT_EQ(exitStatus, 0);
  // The refused launch stops right after its first step, so it makes no data folder, status item
  // or launch record.
  EXPECT_EQ(second.launch.steps, std::vector<std::string>{"acquire-singleton"});
  EXPECT_EQ(second.launch.singletonLock, -1);
  const auto lines = linesWith("duplicate-launch");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN  app       duplicate-launch reason=lock-held errno="), std::string::npos);
  // The padding before "launch" is part of the search text: it keeps the "duplicate-launch" line
  // out of this count.
  EXPECT_EQ(linesWith("app       launch ").size(), 1u);  // one launch record for the one start

  // Will-terminate keeps the lock: the process is still going down, and a
  // start now must not make a second instance. It goes with the controller
  // (in the application: with the process).
  first.applicationWillTerminate();
  EXPECT_GE(first.launch.singletonLock, 0);
  EXPECT_FALSE(make().acquireSingleton());
  // The oldest entry is the controller that `first` refers to, so the reference must not be used
  // after this line. Destroying it gives up the lock, and the next controller can take it.
  controllers_.erase(controllers_.begin());
  EXPECT_TRUE(make().acquireSingleton());
}

// A lock the launch can't take although no other copy holds it is said as
// what it is, never as "already running": a data folder that can't be made
// exits with status 1; a linked lock file is refused like a duplicate.
TEST_F(ControllerTest, ALockThatCannotBeTakenIsSaidAsWhatItIs) {
  // One obstacle for the lock: `plant` puts it at the lock folder's path, and the other fields
  // give the end of the sentence told to the user and the expected exit status.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> plant;
    std::string said;  // after the folder or file
    int exitStatus;
  };
  const std::vector<Case> cases = {
      {"file in place of the folder", [](const auto& folder) { writeFile(folder, "not a folder"); },
       ": Not a directory", 1},
      {"linked lock file",
       [](const auto& folder) {
         // The folder itself is real here, so the attempt gets as far as the lock file and fails
         // on the link, not on the folder.
         std::filesystem::create_directories(folder);
         writeFile(folder.parent_path() / "elsewhere", "");
         std::filesystem::create_symlink(folder.parent_path() / "elsewhere", folder / kInstanceLockFileName);
       },
       "/instance.lock is a symbolic link, which is never followed", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controllers_.clear();
    int exitStatus = -1;
    platform::AppLifecycle::shared().setExitHandler([&](int status) { exitStatus = status; });
    Dictation& controller = make();
    // Wiping the parent also removes the "elsewhere" file and anything make() created. The
    // obstacle has to be planted after make() and before the launch, since the launch is what
    // tries the lock.
    std::filesystem::remove_all(controller.lockFolder().parent_path());
    c.plant(controller.lockFolder());
    std::vector<std::string> said;
    bool duplicate = false;
    controller.services.instance.lockUnavailable = [&](const std::string& sentence) { said.push_back(sentence); };
    controller.services.instance.alreadyRunning = [&] { duplicate = true; };
    controller.applicationDidFinishLaunching();
    EXPECT_EQ(exitStatus, c.exitStatus);
    EXPECT_FALSE(duplicate);
    const std::string folder = controller.lockFolder().string();
    // For a folder F the two sentences read "can't write the data folder F: Not a directory" with
    // status 1, and "the instance lock F/instance.lock is a symbolic link, which is never
    // followed" with status 0.
    const std::string expected =
        c.exitStatus == 1 ? "can't write the data folder " + folder + c.said : "the instance lock " + folder + c.said;
    EXPECT_EQ(said, std::vector<std::string>{expected});
    EXPECT_EQ(controller.launch.steps, std::vector<std::string>{"acquire-singleton"});
  }
  // Both counts cover the whole loop: each case adds one line of its own kind and none of the
  // other's.
  EXPECT_EQ(linesWith("singleton result=directory-unavailable").size(), 1u);
  EXPECT_EQ(linesWith("singleton result=lock-open-failed").size(), 1u);
}

// A second check besides the lock: running applications with the same bundle identifier. Two are
// planted, but the one whose last value is true is not counted, which gives count=1.
TEST_F(ControllerTest, AnotherProcessOfTheBundleMakesTheLaunchExit) {
  platform::Workspace::shared().addRunningApplication({424242, "com.test.tavrin", "Old copy"});
  platform::Workspace::shared().addRunningApplication({424243, "com.test.tavrin", "Gone", true});
  Dictation& controller = make();
  EXPECT_FALSE(controller.acquireSingleton());
  const auto lines = linesWith("duplicate-launch");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("reason=bundle-running count=1"), std::string::npos);
  // The refused launch released the lock again.
  platform::Workspace::shared().reset();
  // The workspace is emptied first so that only the lock could still refuse. The refused
  // controller is still alive at this point, so success shows that it let go of the lock itself
  // and not through its destruction.
  EXPECT_TRUE(make().acquireSingleton());
}

// The names are compared as a whole and in order, so adding, moving or renaming a launch step
// means changing this list too. A step is recorded even when it finds nothing to do: "prewarm"
// appears although the test below sees no worker start.
const std::vector<std::string> kFullLaunch = {
    "acquire-singleton", "create-data-folder", "preference-kinds", "clear-stale-diagnostics", "resolved-recoveries",
    "migrate-recording-limit", "migrate-modes", "support-clock", "adopt-interrupted-captures", "apply-appearance",
    "ready-status", "launch-record", "dock-policy", "main-menu", "open-at-login", "status-item", "hot-key-handler", "configure-indicator", "register-shortcuts", "prune-retention", "lifecycle-observers",
    "prewarm", "key-monitors", "synthetic-check", "calibration", "permission-hints", "setup-check",
    "update-checks", "heartbeat"};

// The services are replaced before the launch, so each call leaves its name in `called` instead of
// doing its work.
TEST_F(ControllerTest, LaunchRunsItsStepsInOrderAndCallsEachService) {
  Dictation& controller = make();
  std::vector<std::string> called;
  // The returned function copies the pointer to the name, which is a string literal and outlives
  // it, but refers to `called`, which must live as long as the controller may call a service.
  auto record = [&](const char* name) { return [&called, name] { called.push_back(name); }; };
  controller.services.windows.installMainMenu = record("main-menu");
  controller.services.shortcuts.registerShortcut = record("register");
  controller.services.retention.pruneLocalRetention = record("prune");
  controller.services.engine.startWorker = record("worker");
  controller.services.engine.heartbeat = record("beat");
  controller.applicationDidFinishLaunching();

  EXPECT_EQ(controller.launch.steps, kFullLaunch);
  // No engine installed in bundle mode without files: no prewarm.
  EXPECT_EQ(called, (std::vector<std::string>{"main-menu", "register", "prune"}));
  EXPECT_TRUE(std::filesystem::is_directory(controller.paths.data()));
  EXPECT_EQ(controller.statusLine.headline, "Ready");
  EXPECT_EQ(controller.statusLine.hint, controller.readyHint());
  ASSERT_TRUE(controller.presenter().hasStatusItem());
  // Made after "Ready", the item still shows it.
  const auto* button = controller.presenter().statusItem()->button();
  ASSERT_TRUE(button->toolTip());
  EXPECT_EQ(*button->toolTip(), controller.presenter().toolTip());
  EXPECT_NE(controller.presenter().toolTip().find("Ready"), std::string::npos);

  // The heartbeat is missing from the calls above, so the launch only arranges it. It comes once
  // the manual clock has moved on and the loop has run what fell due.
  clock_.advance(2.0);
  loop_.drain();
  EXPECT_EQ(called.back(), "beat");
}

// A preview runs a subset of the full launch in the same order and ends with a step of its own. It
// leaves out the lock, so the descriptor stays -1, as well as the launch record and the login
// item.
TEST_F(ControllerTest, PreviewLaunchStopsAfterThePreviewStatus) {
  Dictation& controller = make({"tavrin", "--ui-preview"});
  bool previewStarted = false;
  controller.services.windows.previewIndicatorAndSounds = [&] { previewStarted = true; };
  controller.applicationDidFinishLaunching();
  EXPECT_EQ(controller.launch.steps,
            (std::vector<std::string>{"clear-stale-diagnostics", "resolved-recoveries", "migrate-recording-limit",
                                      "apply-appearance", "ready-status", "status-item", "hot-key-handler",
                                      "configure-indicator", "preview-status"}));
  EXPECT_TRUE(previewStarted);
  EXPECT_EQ(controller.statusLine.status, "Preview only — Microphone and shortcuts are off");
  EXPECT_EQ(controller.launch.singletonLock, -1);
  // The bare word matches both "launch" and "duplicate-launch" lines, so neither kind may appear.
  EXPECT_TRUE(linesWith("launch").empty());
  EXPECT_EQ(platform::LoginItem::mainApp().registerCount(), 0);
}

// The order of the fields is fixed as well as their names, so a new field has to be added here at
// its place.
TEST_F(ControllerTest, LaunchRecordHasItsFieldsInOrderAndKeepsTheHomePrivate) {
  Dictation& controller = make();
  controller.applicationDidFinishLaunching();
  const auto fields = controller.launchFields();
  std::vector<std::string> keys;
  for (const auto& [key, value] : fields) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "version", "build", "macos", "model", "chip", "rosetta", "ram_gb", "displays",
                      "memory_policy", "language", "script", "asr_profile", "punctuation", "recording_limit_s",
                      "shortcut", "backup_shortcut", "pause_media", "text_rules", "history", "microphone",
                      "builtin_mic_with_bluetooth", "python", "worker", "engine_config", "data", "perm_mic",
                      "perm_accessibility", "pid"}));
  const auto lines = linesWith("app       launch ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("version=\"1.2 (build 7)\""), std::string::npos);
  // This field is not among the keys above: the launch adds it to the record beside what
  // launchFields() returns.
  EXPECT_NE(lines[0].find("interrupted_recordings=0"), std::string::npos);
}

// A refused start-up file is named in one line with the reason; its contents never reach the log.
TEST_F(ControllerTest, RefusedStartupFilesAreLoggedByNameAndReason) {
  // `plant` creates the file to be refused at the given path, and `reason` is the exact word the
  // log line must carry.
  struct Case {
    const char* file;
    std::function<void(const std::filesystem::path&)> plant;
    const char* reason;
  };
  // Each file has one thing wrong with it. The huge one is well-formed JSON, but its 1 << 20 =
  // 1048576 spaces push it over a mebibyte, so size is the only ground. Opening a FIFO for reading
  // normally blocks until a writer comes, so the reader has to find out the file's type without
  // waiting on it.
  const std::vector<Case> cases = {
      {"broken.json", [](const auto& path) { writeFile(path, "{\"python\": \"secret-value"); }, "not-json-object"},
      {"huge.json",
       [](const auto& path) { writeFile(path, "{\"python\": \"secret-value" + std::string(1 << 20, ' ') + "\"}"); },
       "too-large"},
      {"fifo.json", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not-regular-file"},
      {"linked.json",
       [](const auto& path) {
         // The target is a good JSON object, so the link alone is the ground for the refusal.
         writeFile(path.parent_path() / "target.json", "{\"python\": \"secret-value\"}");
         std::filesystem::create_symlink(path.parent_path() / "target.json", path);
       },
       "link"},
      {"absent.json", [](const auto&) {}, "missing"},
  };
  const auto folder = home_.path() / "configs";
  std::filesystem::create_directories(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove(folder / "target.json");
    c.plant(folder / c.file);
    // No launch runs here: the path is already dropped when the controller has been built, and
    // logRefusedFiles() then reports why.
    Dictation& controller = make({"tavrin"}, paths({{"VEMO_DICTATION_CONFIG", (folder / c.file).string()}}));
    EXPECT_TRUE(controller.paths.config().empty());
    controller.logRefusedFiles();
    const auto lines = linesWith("config-ignored");
    ASSERT_FALSE(lines.empty());
    // Lines of earlier cases are still in the log, so the current case's line is the last one.
    EXPECT_NE(lines.back().find(std::string("file=") + c.file + " reason=" + c.reason), std::string::npos)
        << lines.back();
    EXPECT_TRUE(linesWith("secret-value").empty());
    controllers_.clear();
  }
  EXPECT_EQ(linesWith("config-ignored").size(), cases.size());
}

// The object is cut off in the middle, so no value can be taken from it. The file is renamed
// within its own folder and the launch goes on.
TEST_F(ControllerTest, AMalformedPreferencesFileIsSetAsideWithOneLine) {
  // The path by hand: opening the domain here would already set the file aside.
  const auto file = home_.path() / "prefs" / "com.test.tavrin.json";
  std::filesystem::create_directories(file.parent_path());
  writeFile(file, "{\"language\": \"secret-value");
  Dictation& controller = make();
  controller.applicationDidFinishLaunching();
  const auto lines = linesWith("preferences-set-aside");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("file=" + file.filename().string() + " reason=not-json-object"), std::string::npos)
      << lines[0];
  EXPECT_TRUE(linesWith("secret-value").empty());
  bool keptAside = false;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    // The test does not fix what follows ".malformed-", so it looks for any entry with this
    // prefix.
    keptAside |= entry.path().filename().string().starts_with(file.filename().string() + ".malformed-");
  }
  EXPECT_TRUE(keptAside);
  EXPECT_TRUE(linesWith("config-ignored").empty());  // no app config was chosen
}

// A preferences file that begins with a good object but holds more (NUL
// bytes, other text), or values no reader can use, is set aside as it was
// with one line, while every usable value it held stays in force and is
// written back clean.
TEST_F(ControllerTest, APreferencesFileWithTrailingBytesOrUnusableValuesIsSetAsideKeepingItsValues) {
  // `text` is the file's exact content and `line` is what the log must say after the file's name.
  struct Case {
    const char* name;
    std::string text;
    const char* line;
    bool askAgainDefaulted;  // the unusable "askAgainEnabled" went
  };
  const std::string good = R"({"historyEnabled": true, "language": "secret-value", "askAgainEnabled": false})";
  // The first text needs its explicit length: four NULs, the seven letters of "garbage" and one
  // control byte make 12, whereas a plain C string would end at the first NUL.
  const Case cases[] = {
      {"NUL bytes and garbage", good + std::string("\0\0\0\0garbage\x01", 12), "reason=trailing-data", false},
      {"text after the object", good + "\n{\"more\": 1}", "reason=trailing-data", false},
      {"unusable values",
       R"({"historyEnabled": true, "language": "secret-value", "askAgainEnabled": [1], "appearance": {"a": 1}})",
       "reason=wrong-type keys=askAgainEnabled,appearance", true},
  };
  // Log lines add up over the cases, so the expected total goes 1, 2, 3.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = home_.path() / "prefs" / "com.test.tavrin.json";
    // Removes the file the previous case set aside; otherwise the count of such files below would
    // grow with each case.
    std::filesystem::remove_all(file.parent_path());
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, c.text);
    Dictation& controller = make();
    controller.applicationDidFinishLaunching();
    const auto lines = linesWith("preferences-set-aside");
    ASSERT_EQ(lines.size(), ++seen);
    EXPECT_NE(lines.back().find("file=" + file.filename().string() + " " + c.line), std::string::npos)
        << lines.back();
    EXPECT_TRUE(linesWith("secret-value").empty());
    EXPECT_TRUE(controller.preferences.boolForKey("historyEnabled"));
    EXPECT_EQ(controller.preferences.stringForKey("language"), std::optional<std::string>("secret-value"));
    // The fallback is true while the good text stores false. A result of false therefore means
    // that the stored value survived, and true means that the unusable [1] was dropped and the
    // fallback took over.
    EXPECT_EQ(controller.preferences.boolOr("askAgainEnabled", true), c.askAgainDefaulted);
    EXPECT_FALSE(controller.preferences.contains("appearance"));
    // The file now holds the values in force; the one set aside holds every byte it had.
    const auto stored = platform::parseJsonObject(readFile(file));
    ASSERT_TRUE(stored.has_value()) << readFile(file);
    EXPECT_EQ((*stored)["historyEnabled"], true);
    // A dropped key must also be gone from the rewritten file, not just be ignored when read.
    EXPECT_EQ(stored->contains("askAgainEnabled"), !c.askAgainDefaulted);
    std::size_t aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
      if (!entry.path().filename().string().starts_with(file.filename().string() + ".malformed-")) continue;
      ++aside;
      EXPECT_EQ(readFile(entry.path()), c.text);
    }
    EXPECT_EQ(aside, 1u);
    controllers_.clear();
  }
}

// Logs the fields directly instead of launching. The home folder must show as "~", and the space
// that ends the searched text makes sure that the data path stops there.
TEST_F(ControllerTest, LaunchRecordPathsPassThroughTheLogsPrivacyRules) {
  // Fields only: nothing is created under the real home folder.
  const std::string realHome = platform::homeDirectory().string();
  Dictation& controller = make({"tavrin"}, DictationPaths({}, realHome, std::nullopt, std::nullopt));
  log().log(DiagnosticLevel::info, "app", "launch", controller.launchFields());
  const auto lines = linesWith("app       launch ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find(realHome + "/"), std::string::npos);
  EXPECT_NE(lines[0].find("data=~/.local/share/tavrin "), std::string::npos) << lines[0];
}

// Each flag leaves its mark on the controller's checks, and an armed calibration also shows as the
// take's outcome. Both permissions are withdrawn before the launch because the launch reads them
// for its hint.
TEST_F(ControllerTest, LaunchFlagsAndPermissionHints) {
  platform::AccessibilityTrust::shared().setTrusted(false);
  platform::MicrophonePermission::shared().setStatus(platform::MicrophoneAuthorization::denied);
  Dictation& controller = make({"tavrin", "--synthetic-check", "--arm-calibration"});
  controller.applicationDidFinishLaunching();
  EXPECT_TRUE(controller.checks.syntheticPending);
  EXPECT_TRUE(controller.checks.calibrationArmed);
  EXPECT_EQ(rawValue(controller.take.outcome()), "calibration-armed");
  // Both missing: the typing hint wins.
  EXPECT_EQ(controller.statusLine.headline, "Tavrin can't type yet");
  EXPECT_EQ(controller.statusLine.action, std::optional<std::string>("permissions"));
  EXPECT_EQ(controller.statusLine.tone, StatusTone::problem);
}

// Starting from the one case that loads, the other two change a single condition each: the flag or
// the memory policy. The engine counts as installed in all three, so this table does not vary that
// condition.
TEST_F(ControllerTest, PrewarmNeedsWarmPolicyAnInstalledEngineAndNoFlag) {
  struct Case {
    std::vector<std::string> arguments;
    const char* policy;
    bool expectLoad;
  };
  const std::vector<Case> cases = {{{"tavrin"}, "warm", true},
                                   {{"tavrin", "--no-prewarm"}, "warm", false},
                                   {{"tavrin"}, "low-memory", false}};
  for (const auto& c : cases) {
    controllers_.clear();
    // The policy goes into the stored preferences before the controller is made, so that the
    // launch finds it there.
    store().set("memoryPolicy", c.policy);
    // A config file loaded means the development layout, where the engine counts as installed.
    writeFile(home_ / "config.json", "{}");
    auto& controller = make(c.arguments, paths({{"VEMO_DICTATION_CONFIG", (home_ / "config.json").string()}}));
    int starts = 0;
    // Counting in place of the real start keeps the test from launching a worker.
    controller.services.engine.startWorker = [&] { ++starts; };
    controller.applicationDidFinishLaunching();
    EXPECT_EQ(starts, c.expectLoad ? 1 : 0) << c.policy;
    controller.applicationWillTerminate();
  }
  // Three launches, but only the first case may log a load.
  EXPECT_EQ(linesWith("model     load reason=launch").size(), 1u);
}

// Registration is made to fail, and the mark that it was tried is stored all the same. The second
// call therefore does nothing: one attempt, one log line, no retry.
TEST_F(ControllerTest, OpenAtLoginIsTriedOnceInBundleMode) {
  platform::LoginItem::mainApp().setFailure("Operation not permitted");
  Dictation& controller = make();
  controller.enableOpenAtLoginOnce();
  controller.enableOpenAtLoginOnce();
  EXPECT_EQ(platform::LoginItem::mainApp().registerCount(), 1);
  EXPECT_EQ(controller.preferences.storedBool("openAtLoginSet"), std::optional<bool>(true));
  EXPECT_EQ(linesWith("open-at-login-failed").size(), 1u);
}

// The plain controller has no engine, so reopening leads to setup. The one with a config file
// counts as having an engine: it opens nothing when passed true and the settings when passed
// false. Both controllers share the `settings` counter, so the check for 0 also proves that the
// first one did not open them.
TEST_F(ControllerTest, ReopenOpensSetupWhenTheEngineIsMissingElseSettings) {
  Dictation& controller = make();
  int setup = 0, settings = 0;
  controller.services.windows.presentSetupWindow = [&] { ++setup; };
  controller.services.windows.showSettings = [&] { ++settings; };
  EXPECT_TRUE(controller.applicationShouldHandleReopen(false));
  EXPECT_EQ(setup, 1);
  writeFile(home_ / "config.json", "{}");
  Dictation& dev = make({"tavrin"}, paths({{"VEMO_DICTATION_CONFIG", (home_ / "config.json").string()}}));
  dev.services.windows.showSettings = [&] { ++settings; };
  EXPECT_TRUE(dev.applicationShouldHandleReopen(true));
  EXPECT_EQ(settings, 0);
  EXPECT_TRUE(dev.applicationShouldHandleReopen(false));
  EXPECT_EQ(settings, 1);
}

}  // namespace
}  // namespace tavrin::testing
